// Type=notify: with NOTIFY_SOCKET set, the host says READY=1 once its port
// answers, RELOADING=1 and READY=1 around a SIGHUP, and STOPPING=1 on SIGTERM.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "Process.h"
#include "TempStore.h"

namespace kova::test {
namespace {

// A datagram socket bound to a path of the test, as systemd's.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    bound_ = fd_ >= 0 && path.size() < sizeof addr.sun_path &&
             ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~NotifySocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool bound() const { return bound_; }

  // The next message, or "" when none came within 10 s.
  std::string Next() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) return "";
    char buf[4096];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
};

TEST(ServiceNotify, ReadyOnceThePortAnswersThenReloadingAndStopping) {
  TempStore store;
  NotifySocket notify(store.dir().Join("notify"));
  ASSERT_TRUE(notify.bound());
  const int port = FreePort();
  const std::string err = store.dir().Join("host.err");
  const std::string token_file = store.dir().Join("token");
  pid_t host = Spawn({KOVA_BUILD_DIR "/bin/kova-webapi-host", "--module",
                      KOVA_BUILD_DIR "/modules/KOVA.Core.Group.so", "--store", store.store_path(),
                      "--root", store.root(), "--token-file", token_file,
                      "--listen", "127.0.0.1:" + std::to_string(port)},
                     err, {"NOTIFY_SOCKET=" + store.dir().Join("notify")});
  ASSERT_GT(host, 0);
  const std::string ready = notify.Next();
  EXPECT_EQ(ready, "READY=1") << ReadFile(err);
  // At once, without waiting. A port taken meanwhile ends the host before
  // it is ready, so the READY above is ours.
  EXPECT_EQ(ProbeHost(port, token_file), PortAnswer::kOurs);

  kill(host, SIGHUP);
  EXPECT_EQ(notify.Next(), "RELOADING=1");
  EXPECT_EQ(notify.Next(), "READY=1");

  kill(host, SIGTERM);
  EXPECT_EQ(notify.Next(), "STOPPING=1");
  int status = 0;
  ASSERT_TRUE(WaitFor(host, std::chrono::seconds(20), &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(err);
}

}  // namespace
}  // namespace kova::test
