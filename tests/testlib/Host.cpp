/*
 * Starts the built host as a child process, talks HTTP to it and makes sure it is gone at the end.
 * The constructor launches it on a free port and reads its token; Call wraps Raw, which sends one
 * request over a fresh client. The pid ties the lifetime together: it is -1 when no child is left
 * to handle, and the destructor, Stop and Kill then do nothing. RunHostToExit stands apart and
 * serves runs that should end by themselves.
 */
#include "Host.h"

#include "Process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <json/reader.h>
#include <json/writer.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace kova::test {

namespace {

constexpr const char* kHostBinary = KOVA_BUILD_DIR "/bin/kova-webapi-host";
constexpr const char* kModule = KOVA_BUILD_DIR "/modules/KOVA.Core.Group.so";
constexpr auto kStartTimeout = std::chrono::seconds(10);
constexpr auto kStopTimeout = std::chrono::seconds(20);

// Gives a null value for text that does not parse, which Call uses to tell a non-JSON answer.
Json::Value ParseOrNull(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value v;
  std::string err;
  if (!reader->parse(text.data(), text.data() + text.size(), &v, &err)) return Json::Value();
  return v;
}

}  // namespace

Host::Host(const TempStore& store, std::vector<std::string> extra_args)
    : Host(store, store.root(), std::move(extra_args)) {}

Host::Host(const TempStore& store, const std::string& root, std::vector<std::string> extra_args) {
  // The process id and a running number keep the token and stderr files of several hosts in one
  // store folder apart, for example "host-token-4711-0" and "host-token-4711-1".
  static std::atomic<int> counter{0};
  const std::string tag = std::to_string(getpid()) + "-" + std::to_string(counter++);
  token_file_ = store.dir().Join("host-token-" + tag);
  stderr_path_ = store.dir().Join("host-stderr-" + tag);
  std::vector<std::string> args{kHostBinary,          "--module", kModule,
                                "--store",            store.store_path(),
                                "--root",             root,
                                "--token-file",       token_file_};
  // The host's own lock wait unless a test asks for a short one: writers
  // that queue behind each other on a loaded 2-core machine must not time out.
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  const StartedHost started = StartHostOnFreePort(args, token_file_, stderr_path_, kStartTimeout);
  // A failed start leaves pid_ at -1 and port_ at 0, so the object can still be destroyed
  // normally; the test is marked failed but goes on.
  if (started.pid < 0) {
    ADD_FAILURE() << started.error;
    return;
  }
  pid_ = started.pid;
  port_ = started.port;
  token_ = ReadToken(token_file_);
  if (token_.size() != kTokenSize) ADD_FAILURE() << "token file " << token_file_ << " holds no token";
}

// Asks with SIGTERM first and falls back to SIGKILL after kStopTimeout, so that no child outlives
// the test. Either a forced kill or an exit other than status 0 fails the test, so a test that
// ends the host on purpose has to use Stop or Kill.
Host::~Host() {
  if (pid_ < 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  if (!WaitFor(pid_, kStopTimeout, &status)) {
    kill(pid_, SIGKILL);
    WaitFor(pid_, std::chrono::seconds(5), &status);
    ADD_FAILURE() << "kova-webapi-host did not stop on SIGTERM";
    return;
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "kova-webapi-host ended with status " << status;
}

std::string Host::ErrorOutput() const { return ReadFile(stderr_path_); }

int Host::Stop(int signal) {
  if (pid_ < 0) return -1;
  kill(pid_, signal);
  int status = 0;
  const bool ended = WaitFor(pid_, kStopTimeout, &status);
  if (!ended) {
    kill(pid_, SIGKILL);
    WaitFor(pid_, std::chrono::seconds(5), &status);
  }
  // The child has been waited for, and its pid may be reused by the system; forgetting it keeps
  // the destructor from signalling a stranger.
  pid_ = -1;
  // A host that had to be killed here, or that died from the signal itself, gives -1 instead of an
  // exit status.
  return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Host::Kill() {
  if (pid_ < 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  WaitFor(pid_, kStopTimeout, &status);
  pid_ = -1;
}

Json::Value Host::Call(const std::string& api, const std::string& method,
                       const Json::Value& params) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  // Call("KOVA.Core.Group", "set") posts to /api/KOVA.Core.Group/1/set.
  HttpAnswer answer = Raw("POST", "/api/" + api + "/1/" + method, Json::writeString(writer, params),
                          token_);
  // Status 0 means that Raw got no HTTP response at all. An HTTP error with a JSON body is passed
  // on to the caller without failing the test.
  if (answer.status == 0) {
    ADD_FAILURE() << "no answer from the host for " << api << " " << method;
    return Json::Value();
  }
  if (answer.json.isNull()) {
    ADD_FAILURE() << "answer is not JSON (HTTP " << answer.status << "): " << answer.body;
  }
  return answer.json;
}

// Reports no test failure itself: when the exchange fails, the answer keeps status 0 and a null
// json, and the caller decides what that means.
HttpAnswer Host::Raw(const std::string& http_method, const std::string& path,
                     const std::string& body, const std::string& token) {
  HttpAnswer answer;
  httplib::Client client("127.0.0.1", port_);
  client.set_connection_timeout(std::chrono::seconds(5));
  // Lock waits in tests can be long; the host answers within its own bound.
  client.set_read_timeout(std::chrono::seconds(60));
  client.set_write_timeout(std::chrono::seconds(30));
  httplib::Request req;
  req.method = http_method;
  req.path = path;
  req.body = body;
  if (!token.empty()) req.set_header("Authorization", "Bearer " + token);
  if (!body.empty()) req.set_header("Content-Type", "application/json");
  auto res = client.send(req);
  if (!res) return answer;
  answer.status = res->status;
  answer.body = res->body;
  answer.json = ParseOrNull(res->body);
  return answer;
}

const char* const kModulePath = kModule;

std::string FloorModulePath() {
  const std::string path = KOVA_BUILD_DIR "/modules/KOVA.Bench.Floor.so";
  // An unreadable or absent module gives "", so a caller can detect that it was not built.
  return access(path.c_str(), R_OK) == 0 ? path : "";
}

HostRun RunHostToExit(const TempDir& dir, const std::vector<std::string>& args) {
  static std::atomic<int> counter{0};
  const std::string err_path = dir.Join("stderr-" + std::to_string(counter++));
  std::vector<std::string> argv{kHostBinary};
  argv.insert(argv.end(), args.begin(), args.end());
  HostRun run;
  const pid_t pid = Spawn(argv, err_path);
  if (pid < 0) {
    run.err = "fork failed";
    return run;
  }
  int status = 0;
  // Only a normal exit within the limit sets run.status; a timeout or death by a signal leaves it
  // at -1.
  if (!WaitFor(pid, std::chrono::seconds(10), &status)) {
    kill(pid, SIGKILL);
    WaitFor(pid, std::chrono::seconds(5), &status);
  } else if (WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  }
  // Read after the wait, so that it holds what the host wrote up to its end.
  run.err = ReadFile(err_path);
  return run;
}

}  // namespace kova::test
