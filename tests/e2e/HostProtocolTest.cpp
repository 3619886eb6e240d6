// The host's HTTP protocol against the built host and module: refusals and
// their order, strict bodies, the 1 MiB limit, startup errors, concurrency,
// and a clean stop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "Host.h"
#include "SharedHost.h"
#include "TempStore.h"

namespace kova::test {
namespace {

// Checks the host from outside, by the statuses, JSON and exit codes it gives. The HostProtocol
// tests and the HostRefusal table, which derives from that fixture, send their requests through
// the inherited host_. The start tests work apart from it: HostStartupError runs a host that has
// to give up, with one bad setting per case, and the last test starts a host of its own for each
// signal.
constexpr const char* kModule = KOVA_BUILD_DIR "/modules/KOVA.Core.Group.so";
constexpr const char* kListPath = "/api/KOVA.Core.Group.ValidLocalAdmin/1/list";
constexpr size_t kMiB = size_t{1} << 20;

class HostProtocol : public SharedHostTest<HostProtocol> {
};

// A JSON object of exactly `size` bytes.
std::string ObjectOfSize(size_t size) {
  // The frame takes 10 bytes, so size must be at least 10, or the unsigned subtraction wraps. For
  // kMiB + 1 = 1048577 the filler is 1048567 characters.
  const std::string head = "{\"pad\":\"", tail = "\"}";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

TEST_F(HostProtocol, HealthNeedsNoToken) {
  HttpAnswer a = host_->Raw("GET", "/healthz", "", "");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.json, ParseJson(R"({"ok": true})"));
}

TEST_F(HostProtocol, ServesAModuleMethod) {
  for (const std::string& body : {std::string(), std::string("{}")}) {
    HttpAnswer a = host_->Raw("POST", kListPath, body, host_->token());
    EXPECT_EQ(a.status, 200) << a.body;
    // isObject comes first because JsonCpp refuses a key lookup on an array or a string.
    EXPECT_TRUE(a.json.isObject() && a.json["success"].isBool()) << a.body;
  }
}

// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
struct RefusalCase {
  const char* name;
  const char* method;
  std::string path;
  std::string body;
  bool with_token;
  int status;
};

class HostRefusal : public HostProtocol, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(HostRefusal, ComesInItsOrderWithAMessage) {
  const RefusalCase& c = GetParam();
  HttpAnswer a = host_->Raw(c.method, c.path, c.body, c.with_token ? host_->token() : "");
  EXPECT_EQ(a.status, c.status) << a.body;
  EXPECT_EQ(a.json["success"], Json::Value(false)) << a.body;
  EXPECT_TRUE(a.json["error"]["message"].isString()) << a.body;
  // The connection stays usable after a refusal.
  EXPECT_EQ(host_->Raw("GET", "/healthz", "", "").status, 200);
}

const std::string kTooBig(2 * kMiB, 'x');

// Pins the order 401, 405, 404, 413, 400. A case with Before in its name has more than one fault
// and expects the status of the earliest: kTooBig gives 401 without a token, 405 by PUT, 404 for
// an unknown API and 413 once all of that is right, although it is not JSON either. Version 01
// must not pass for 1. In InvalidUtf8, C3 opens a two-byte sequence but 28 is no continuation
// byte.
INSTANTIATE_TEST_SUITE_P(Requests, HostRefusal, ::testing::Values(
    RefusalCase{"NoToken", "POST", kListPath, "{}", false, 401},
    RefusalCase{"NoTokenBeforeNotPost", "GET", "/api/nope/x/y", "", false, 401},
    RefusalCase{"NoTokenBeforeTooLarge", "POST", kListPath, kTooBig, false, 401},
    RefusalCase{"NotPost", "GET", kListPath, "", true, 405},
    RefusalCase{"Put", "PUT", kListPath, "{}", true, 405},
    RefusalCase{"NotPostBeforeNotFound", "DELETE", "/api/nope/x/y", "", true, 405},
    RefusalCase{"NotPostBeforeTooLarge", "PUT", kListPath, kTooBig, true, 405},
    RefusalCase{"UnknownApi", "POST", "/api/KOVA.Core.Nope/1/list", "{}", true, 404},
    RefusalCase{"UnknownMethod", "POST", "/api/KOVA.Core.Group.ValidLocalAdmin/1/nope", "", true, 404},
    RefusalCase{"UnknownVersion", "POST", "/api/KOVA.Core.Group.ValidLocalAdmin/2/list", "", true, 404},
    RefusalCase{"VersionNotPlain", "POST", "/api/KOVA.Core.Group.ValidLocalAdmin/01/list", "", true, 404},
    RefusalCase{"VersionNotNumber", "POST", "/api/KOVA.Core.Group.ValidLocalAdmin/one/list", "", true, 404},
    RefusalCase{"NotFoundBeforeTooLarge", "POST", "/api/KOVA.Core.Nope/1/list", kTooBig, true, 404},
    RefusalCase{"TooLarge", "POST", kListPath, ObjectOfSize(kMiB + 1), true, 413},
    RefusalCase{"TooLargeBeforeBadBody", "POST", kListPath, kTooBig, true, 413},
    RefusalCase{"TrailingText", "POST", kListPath, "{} x", true, 400},
    RefusalCase{"NotAnObject", "POST", kListPath, "[]", true, 400},
    RefusalCase{"NotJson", "POST", kListPath, "name=staff", true, 400},
    RefusalCase{"InvalidUtf8", "POST", kListPath, "{\"name\": \"\xC3\x28\"}", true, 400}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostProtocol, WrongTokenIsRefused) {
  std::string wrong = host_->token();
  // Changes one character and keeps the length, so only a comparison of the content can refuse it.
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
  EXPECT_EQ(host_->Raw("POST", kListPath, "{}", wrong).status, 401);
}

TEST_F(HostProtocol, BodyOfExactlyOneMiBIsServed) {
  // The limit includes its own value: 1048576 bytes pass here, and one more is the TooLarge case
  // with 413.
  HttpAnswer a = host_->Raw("POST", kListPath, ObjectOfSize(kMiB), host_->token());
  EXPECT_EQ(a.status, 200) << a.body.substr(0, 200);
}

TEST_F(HostProtocol, UnknownPathIsNotFound) {
  // Neither request carries a token, yet the answers are 404 and 405: the 401 cases are all under
  // /api/.
  EXPECT_EQ(host_->Raw("GET", "/nope", "", "").status, 404);
  EXPECT_EQ(host_->Raw("POST", "/healthz", "", "").status, 405);
}

TEST_F(HostProtocol, ConcurrentClientsAllGetAnswers) {
  constexpr int kThreads = 8;
  constexpr int kCalls = 50;
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < kThreads; ++t) {
    clients.emplace_back([&] {
      httplib::Client client("127.0.0.1", host_->port());
      client.set_keep_alive(true);
      client.set_read_timeout(std::chrono::seconds(30));
      const httplib::Headers auth{{"Authorization", "Bearer " + host_->token()}};
      for (int i = 0; i < kCalls; ++i) {
        auto res = client.Post(kListPath, auth, "{}", "application/json");
        // res is empty when the call itself failed, so a dropped connection leaves the count below
        // 400 just as a wrong status does.
        if (res && res->status == 200) ++answered;
      }
    });
  }
  for (auto& c : clients) c.join();
  EXPECT_EQ(answered.load(), kThreads * kCalls);
}

// Asks for port 0, so the kernel picks a free one, which getsockname then reads back into *port.
// The caller owns the descriptor and closes it.
int ListeningSocket(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(fd, 4);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

struct StartCase {
  const char* name;
  std::string module;        // "" = the real module
  std::string token_content; // "" = no token file yet
  mode_t token_mode;
  bool store_is_dir;
  bool port_taken;
};

class HostStartupError : public ::testing::TestWithParam<StartCase> {};

TEST_P(HostStartupError, ExitsNonZeroWithOneLine) {
  const StartCase& c = GetParam();
  TempStore store;
  const std::string token = store.dir().Join("token");
  if (!c.token_content.empty()) {
    { std::ofstream(token) << c.token_content; }
    // Sets the exact mode once the stream is closed, as ofstream creates files by the umask.
    chmod(token.c_str(), c.token_mode);
  }
  std::string store_path = store.store_path();
  if (c.store_is_dir) store_path = store.dir().path();
  int port = 0;
  int taken = ListeningSocket(&port);
  // For PortTaken the socket stays open so that the host cannot bind; otherwise it served only to
  // find a free port number.
  if (!c.port_taken) {
    close(taken);
    taken = -1;
  }
  HostRun run = RunHostToExit(store.dir(), {"--module", c.module.empty() ? kModule : c.module,
                                  "--store", store_path, "--root", store.root(),
                                  "--listen", "127.0.0.1:" + std::to_string(port),
                                  "--token-file", token});
  if (taken >= 0) close(taken);
  EXPECT_GT(run.status, 0) << run.err;
  // Needed for the next check: with empty text, find gives npos and size() - 1 wraps to the same
  // value, so silence would pass as one line.
  ASSERT_FALSE(run.err.empty());
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
}

const std::string kGoodToken(64, 'c');

// Each row spoils one thing and keeps the rest good, so the exit has one cause. TokenNotHex, for
// example, has the same length and mode as kGoodToken.
INSTANTIATE_TEST_SUITE_P(Starts, HostStartupError, ::testing::Values(
    StartCase{"ModuleMissing", "/nonexistent/KOVA.Core.Nope.so", kGoodToken, 0600, false, false},
    StartCase{"NoGetAPITable", KOVA_BUILD_DIR "/lib/libkovaaccounts.so", kGoodToken, 0600, false, false},
    StartCase{"TokenReadableByOthers", "", kGoodToken, 0644, false, false},
    StartCase{"TokenNotHex", "", std::string(64, 'z'), 0600, false, false},
    StartCase{"StoreUnreadable", "", kGoodToken, 0600, true, false},
    StartCase{"PortTaken", "", kGoodToken, 0600, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostStart, MakesAPrivateTokenFileAndStopsCleanlyOnSignals) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    TempStore store;
    Host host(store);
    struct stat st;
    // An ASSERT, because st holds nothing to read if stat failed.
    ASSERT_EQ(stat(host.token_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 65);  // 64 hex characters and a newline
    EXPECT_EQ(host.Stop(sig), 0);
  }
}

}  // namespace
}  // namespace kova::test
