// Fault: a client that never ends its request head (an endless stream of
// short header lines, no token needed) made the host keep every line: tens
// of megabytes sent grew the host by hundreds, until the machine ran out of
// memory. The head is now cut off at a fixed size and refused with a 4xx.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "Host.h"
#include "TempStore.h"

namespace kova::test {
namespace {

long RssKiB(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 6, "VmRSS:") == 0) return std::stol(line.substr(6));
  }
  return -1;
}

TEST(EndlessRequestHead, IsCutOffBeforeItGrowsTheHost) {
  TempStore store;
  Host host(store);
  ASSERT_GT(host.pid(), 0);
  const long before = RssKiB(host.pid());

  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(host.port()));
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  timeval wait{2, 0};  // a host that stopped reading makes send() time out
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);

  std::string lines = "POST /api/KOVA.Core.Group/1/list HTTP/1.1\r\n";
  for (int i = 0; i < 20000; ++i) lines += "a" + std::to_string(i) + ": b\r\n";
  constexpr size_t kSendAtMost = size_t{48} << 20;
  size_t sent = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (sent < kSendAtMost && std::chrono::steady_clock::now() < deadline) {
    ssize_t n = ::send(fd, lines.data(), lines.size(), MSG_NOSIGNAL);
    if (n <= 0) break;  // cut off: closed, or no longer read
    sent += static_cast<size_t>(n);
  }
  char answer[64] = {};
  ssize_t got = ::recv(fd, answer, sizeof answer - 1, MSG_DONTWAIT);
  ::close(fd);
  const long after = RssKiB(host.pid());

  EXPECT_LT(sent, kSendAtMost) << "the host read a 48 MiB head to its end";
  // Before the fix 48 MiB of head grew the host by about 490 MiB. The bound is
  // far from that and far above what a sanitizer build on a busy machine adds.
  EXPECT_LT(after - before, 160 * 1024) << "host grew from " << before << " to " << after
                                       << " KiB on " << (sent >> 20) << " MiB of head";
  if (got > 0) {
    EXPECT_EQ(std::string(answer, 10), "HTTP/1.1 4");
  }
  EXPECT_EQ(host.Raw("GET", "/healthz", "", "").status, 200);
}

}  // namespace
}  // namespace kova::test
