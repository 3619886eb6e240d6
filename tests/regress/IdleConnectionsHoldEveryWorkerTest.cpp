// Fault: every open connection held one of the host's 16 worker threads for
// its whole keep-alive wait. 64 connections that never send a byte (each
// reopened when closed), or 16 keep-alive clients sending one GET /healthz
// every 3 s, took all workers: every other client, /healthz included, timed
// out for as long as they went on.
//
// Now an event loop reads requests and only complete ones reach a worker.
// Under 4,000 idle connections and 16 slow keep-alive clients (from other
// loopback addresses, so the per-address limit leaves the probes alone),
// /healthz and an authorised "get" still answer at once, the host's memory
// stays bounded, and it serves at once when the flood ends.
//
// The bounds are far looser than the goals (100 ms, 200 MB) so that a loaded
// two-core machine and the sanitizer build hold them too; the figures are
// printed for the record.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Host.h"
#include "RawSocket.h"
#include "TempStore.h"

namespace kova::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

constexpr int kIdleConnections = 4000;
constexpr int kFloodAddresses = 8;  // 127.0.1.1 ... 127.0.1.8
constexpr int kSlowClients = 16;     // from 127.0.1.9
constexpr int kProbes = 50;
constexpr auto kProbeEvery = milliseconds(140);  // 50 probes span the 5 s idle timeout
constexpr auto kProbeBound = milliseconds(kSanitized ? 1000 : 250);
constexpr long kPeakRssBoundKiB = (kSanitized ? 600 : 200) * 1024;
constexpr auto kReopenAfter = milliseconds(500);

// A TCP connection to the host from `source` (an IPv4 loopback address),
// not waited for.
int ConnectFrom(in_addr_t source, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = source;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(port));
  // A reset on close leaves no TIME_WAIT to use up the ports.
  linger reset{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

in_addr_t Loopback(int third, int fourth) {
  return htonl((127u << 24) | (static_cast<unsigned>(third) << 8) | static_cast<unsigned>(fourth));
}

// Connections that never send a byte, each reopened a little after the host
// closes it; and slow keep-alive clients asking for /healthz every 3 s.
class Flood {
 public:
  explicit Flood(int port) : port_(port), thread_([this] { Run(); }) {}
  ~Flood() {
    stop_.store(true);
    thread_.join();
  }
  int reopened() const { return reopened_.load(); }

 private:
  struct Slot {
    int fd = -1;
    bool slow = false;
    Clock::time_point next;  // reopen (idle) or ask (slow) at
  };

  void Run() {
    std::vector<Slot> slots(kIdleConnections + kSlowClients);
    const Clock::time_point start = Clock::now();
    for (size_t i = 0; i < slots.size(); ++i) {
      slots[i].slow = i >= kIdleConnections;
      slots[i].next = start;
    }
    std::vector<pollfd> polls;
    char sink[4096];
    while (!stop_.load()) {
      const Clock::time_point now = Clock::now();
      polls.clear();
      for (size_t i = 0; i < slots.size(); ++i) {
        Slot& s = slots[i];
        if (s.fd < 0 && now >= s.next) {
          s.fd = ConnectFrom(s.slow ? Loopback(1, 9) : Loopback(1, 1 + i % kFloodAddresses), port_);
          s.next = now;
        }
        if (s.fd >= 0 && s.slow && now >= s.next) {
          static const char kAsk[] = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
          ::send(s.fd, kAsk, sizeof kAsk - 1, MSG_NOSIGNAL);
          s.next = now + std::chrono::seconds(3);
        }
        polls.push_back({s.fd, POLLIN, 0});
      }
      ::poll(polls.data(), polls.size(), 20);
      for (size_t i = 0; i < slots.size(); ++i) {
        if (polls[i].fd < 0 || (polls[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        Slot& s = slots[i];
        if (s.slow && ::recv(s.fd, sink, sizeof sink, MSG_DONTWAIT) > 0) continue;  // an answer
        ::close(s.fd);
        s.fd = -1;
        s.next = Clock::now() + kReopenAfter;
        ++reopened_;
      }
    }
    for (Slot& s : slots) {
      if (s.fd >= 0) ::close(s.fd);
    }
  }

  int port_;
  std::atomic<bool> stop_{false};
  std::atomic<int> reopened_{0};
  std::thread thread_;
};

// The time for one whole answer over a fresh connection; a second when none came.
milliseconds Probe(int port, const std::string& request, int* status) {
  const Clock::time_point start = Clock::now();
  raw::Connection c(port);
  c.Send(request);
  bool closed = false;
  const std::string answer = c.ReadAnswer(std::chrono::seconds(5), &closed);
  *status = raw::StatusOf(answer);
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

long PeakRssKiB(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long value = -1;
  while (in >> key) {
    if (key == "VmHWM:") {
      in >> value;
      break;
    }
    in.ignore(1 << 16, '\n');
  }
  return value;
}

milliseconds P99(std::vector<milliseconds> times) {
  std::sort(times.begin(), times.end());
  return times[static_cast<size_t>(0.99 * static_cast<double>(times.size() - 1))];
}

TEST(IdleConnections, NeitherHoldWorkersNorStarveOthers) {
  rlimit files;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  ASSERT_GE(files.rlim_max, static_cast<rlim_t>(kIdleConnections + 256)) << "descriptor limit";
  files.rlim_cur = std::max<rlim_t>(files.rlim_cur, kIdleConnections + 256);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);

  TempStore store;
  Host host(store);
  const std::string health = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const std::string body = R"({"name": "administrators"})";
  const std::string get = "POST /api/KOVA.Core.Group/1/get HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                          "Authorization: Bearer " + host.token() + "\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body;
  std::vector<milliseconds> health_times, get_times;
  int failed = 0;
  int reopened = 0;
  {
    Flood flood(host.port());
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the flood is up
    for (int i = 0; i < kProbes; ++i) {
      int status = 0;
      health_times.push_back(Probe(host.port(), health, &status));
      failed += status != 200;
      get_times.push_back(Probe(host.port(), get, &status));
      failed += status != 200;
      std::this_thread::sleep_for(kProbeEvery);
    }
    reopened = flood.reopened();
  }
  const long peak = PeakRssKiB(host.pid());
  const milliseconds health_p99 = P99(health_times), get_p99 = P99(get_times);
  std::printf("flood: /healthz p99 %lld ms, get p99 %lld ms, host peak RSS %ld KiB, "
              "%d connections reopened\n",
              static_cast<long long>(health_p99.count()), static_cast<long long>(get_p99.count()),
              peak, reopened);
  EXPECT_EQ(failed, 0);
  EXPECT_LT(health_p99, kProbeBound);
  EXPECT_LT(get_p99, kProbeBound);
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, kPeakRssBoundKiB);
  // Serves again at once.
  int status = 0;
  EXPECT_LT(Probe(host.port(), get, &status), kProbeBound);
  EXPECT_EQ(status, 200);
}

}  // namespace
}  // namespace kova::test
