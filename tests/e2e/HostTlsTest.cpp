// HTTPS with --tls-cert and --tls-key (a certificate made here with openssl,
// checked with curl), and where the host agrees to listen: plain HTTP only
// on loopback unless --insecure-listen says otherwise.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Certificates.h"
#include "Process.h"
#include "TempStore.h"

namespace kova::test {
namespace {

constexpr const char* kHostBinary = KOVA_BUILD_DIR "/bin/kova-webapi-host";
constexpr const char* kModule = KOVA_BUILD_DIR "/modules/KOVA.Core.Group.so";

// Runs a shell command; its exit status and what it printed on stdout.
int Shell(const std::string& command, std::string* out = nullptr) {
  FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (p == nullptr) return -1;
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
  const int status = ::pclose(p);
  if (out != nullptr) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The host started with `extra` arguments on a free port; stopped with
// SIGTERM at the end, which must end it cleanly.
class RunningHost {
 public:
  RunningHost(const TempStore& store, const std::vector<std::string>& extra,
              const std::string& listen_host = "127.0.0.1")
      : err_(store.dir().Join("host-stderr")),
        token_path_(store.dir().Join("token")),
        port_(FreePort()) {
    std::vector<std::string> args{kHostBinary, "--module", kModule, "--store", store.store_path(),
                                  "--root", store.root(), "--token-file", token_path_,
                                  "--listen", listen_host + ":" + std::to_string(port_)};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = Spawn(args, err_);
  }
  ~RunningHost() {
    if (exited_ || pid_ < 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    EXPECT_TRUE(WaitFor(pid_, std::chrono::seconds(20), &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  // True once `answers()` holds; false when the host exited first.
  bool WaitUntil(const std::function<bool()>& answers) {
    for (int i = 0; i < 500; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
      }
      if (answers()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // True once `probe` (a shell command) succeeds.
  bool WaitUntil(const std::string& probe) {
    return WaitUntil([&] { return Shell(probe) == 0; });
  }
  // True once this host, not another that took the port meanwhile, answers
  // at `url` through curl with `options` (ProbeHost's test, over TLS too).
  bool WaitUntilOurs(const std::string& url, const std::string& options) {
    return WaitUntil([&] {
      const std::string mine = token();
      if (mine.size() != kTokenSize) return false;
      std::string status;
      Shell("curl -s --max-time 5 -o /dev/null -w '%{http_code}' " + options +
                " -H 'Authorization: Bearer " + mine + "' -d '{}' " + url + kProbePath,
            &status);
      return JudgeProbe(std::atoi(status.c_str())) == PortAnswer::kOurs;
    });
  }
  int port() const { return port_; }
  std::string token() const { return ReadToken(token_path_); }
  std::string stderr_text() const { return ReadFile(err_); }
  bool exited() const { return exited_; }
  int exit_status() const { return exit_status_; }

 private:
  std::string err_;
  std::string token_path_;
  int port_;
  pid_t pid_ = -1;
  bool exited_ = false;
  int exit_status_ = -1;
};

std::string Curl(const std::string& args) { return "curl -s --max-time 5 " + args; }

TEST(HostTls, ServesHttpsOnlyWithItsCertificate) {
  TempStore store;
  Certificates certs(store.dir());
  ASSERT_TRUE(certs.made) << "openssl could not make the test certificates";
  RunningHost host(store, {"--tls-cert", certs.cert, "--tls-key", certs.key});
  const std::string url = "https://127.0.0.1:" + std::to_string(host.port());
  ASSERT_TRUE(host.WaitUntil(Curl("-f --cacert '" + certs.ca + "' " + url + "/healthz")))
      << host.stderr_text();

  std::string out;
  EXPECT_EQ(Shell(Curl("--cacert '" + certs.ca + "' -H 'Authorization: Bearer " + host.token() +
                       "' -d '{}' " + url + "/api/KOVA.Core.Group.ValidLocalAdmin/1/list"),
                  &out), 0);
  EXPECT_EQ(out.compare(0, 15, "{\"success\":true"), 0) << out;
  // A client without the test CA refuses the certificate.
  EXPECT_NE(Shell(Curl(url + "/healthz")), 0);
  // Plain HTTP on the TLS port gets no HTTP answer.
  EXPECT_NE(Shell(Curl("-f http://127.0.0.1:" + std::to_string(host.port()) + "/healthz")), 0);
  // TLS 1.2 and 1.3 only.
  EXPECT_EQ(Shell(Curl("-f --cacert '" + certs.ca + "' --tlsv1.2 --tls-max 1.2 " + url + "/healthz")), 0);
  EXPECT_EQ(Shell(Curl("-f --cacert '" + certs.ca + "' --tlsv1.3 " + url + "/healthz")), 0);
  EXPECT_NE(Shell(Curl("-f --cacert '" + certs.ca + "' --tlsv1 --tls-max 1.1 " + url + "/healthz")), 0);
}

struct StartCase {
  const char* name;
  mode_t key_mode;
  std::string listen_host;
  bool tls;
  bool insecure;
  bool starts;
  const char* says;  // on stderr
};

class HostListen : public ::testing::TestWithParam<StartCase> {};

TEST_P(HostListen, StartsOnlyWhereItIsSafe) {
  const StartCase& c = GetParam();
  TempStore store;
  Certificates certs(store.dir());
  ASSERT_TRUE(certs.made);
  ASSERT_EQ(::chmod(certs.key.c_str(), c.key_mode), 0);
  std::vector<std::string> extra;
  if (c.tls) extra = {"--tls-cert", certs.cert, "--tls-key", certs.key};
  if (c.insecure) extra.push_back("--insecure-listen");
  const std::string scheme = c.tls ? "https" : "http";
  // Binding every address also meets other tests' client ports: a port taken
  // meanwhile is no verdict, so such a start is tried again on another port.
  std::unique_ptr<RunningHost> started;
  bool up = false;
  for (int attempt = 0; attempt < 5; ++attempt) {
    started = std::make_unique<RunningHost>(store, extra, c.listen_host);
    up = started->WaitUntilOurs(scheme + "://127.0.0.1:" + std::to_string(started->port()), "-k");
    if (up || started->stderr_text().find("cannot listen") == std::string::npos) break;
  }
  RunningHost& host = *started;
  EXPECT_EQ(up, c.starts) << host.stderr_text();
  if (!c.starts) {
    EXPECT_GT(host.exit_status(), 0);
  }
  EXPECT_NE(host.stderr_text().find(c.says), std::string::npos) << host.stderr_text();
}

INSTANTIATE_TEST_SUITE_P(Starts, HostListen, ::testing::Values(
    StartCase{"KeyReadableByOthers", 0644, "127.0.0.1", true, false, false, "chmod 600"},
    StartCase{"KeyReadableByGroup", 0640, "127.0.0.1", true, false, false, "chmod 600"},
    StartCase{"PlainOnAllAddresses", 0600, "0.0.0.0", false, false, false, "--insecure-listen"},
    StartCase{"PlainOnAllAddressesWhenAsked", 0600, "0.0.0.0", false, true, true, "warning"},
    StartCase{"TlsOnAllAddresses", 0600, "0.0.0.0", true, false, true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kova::test
