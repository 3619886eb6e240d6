#include "EventLoop.h"

#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "kova/common/LogLine.h"

namespace kova::host {

namespace {

// The longest wait for an event: how often closing connections are looked at.
constexpr int kTickMs = 100;
// How long accepting pauses when the host is out of descriptors or memory.
constexpr auto kAcceptPause = std::chrono::milliseconds(kTickMs);
// Connections accepted at one wake-up, so that accepting never starves the
// connections already open.
constexpr int kAcceptBurst = 64;
constexpr int kEventsPerWait = 128;
// Runs of the daemon in one turn while it has work due at once.
constexpr int kRunsPerTurn = 4;

// A relay's events carry its address; this bit, free in an aligned address,
// tells the library's end from the client's.
constexpr uintptr_t kInnerBit = 1;
static_assert(alignof(Relay) > kInnerBit);

// Markers for the descriptors that are not relays.
char listen_marker, wake_marker, daemon_marker;

}  // namespace

EventLoop::EventLoop(int listen_fd, DaemonPtr daemon, ConnectionCounts* counts,
                     const TlsCredentials* tls)
    : listen_fd_(listen_fd),
      daemon_(std::move(daemon)),
      counts_(counts),
      tls_(tls),
      epoll_(::epoll_create1(EPOLL_CLOEXEC)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_.get(), MHD_DAEMON_INFO_EPOLL_FD);
  if (info == nullptr || epoll_.get() < 0 || wake_.get() < 0) return;
  daemon_fd_ = info->epoll_fd;
  epoll_event e{};
  e.events = EPOLLIN | EPOLLEXCLUSIVE;
  e.data.ptr = &listen_marker;
  if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, listen_fd_, &e) != 0) return;
  // Edge-triggered, every write is an event of its own: the count is never
  // read, which saves a call per resumed request (it cannot fill in 2^64 writes).
  e.events = EPOLLIN | EPOLLET;
  e.data.ptr = &wake_marker;
  if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, wake_.get(), &e) != 0) return;
  e.events = EPOLLIN;
  e.data.ptr = &daemon_marker;
  if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, daemon_fd_, &e) != 0) return;
  set_up_ = true;
}

bool EventLoop::Start(std::vector<EventLoop*> ring) {
  if (!set_up_) return false;
  ring_ = std::move(ring);
  thread_ = std::thread([this] { Run(); });
  return true;
}

void EventLoop::Stop() {
  if (!thread_.joinable()) return;
  stopping_.store(true);
  Wake();
  thread_.join();
}

EventLoop::~EventLoop() {
  Stop();
  relays_.clear();
  // Let the daemon see the ends close before it stops.
  if (daemon_) MHD_run(daemon_.get());
}

void EventLoop::StopAccepting() {
  stop_accepting_.store(true);
  Wake();
}

void EventLoop::Wake() {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wake_.get(), &one, sizeof one);
}

void EventLoop::Run() {
  std::vector<epoll_event> events(kEventsPerWait);
  Clock::time_point swept = Clock::now();
  while (!stopping_.load()) {
    const int n = ::epoll_wait(epoll_.get(), events.data(), kEventsPerWait, WaitMs());
    const Clock::time_point now = Clock::now();
    // The daemon runs when it has events of its own, was woken, added a
    // connection, has timeouts due, or a relay may have written to its end
    // (it then reads the request at once rather than after another wait).
    bool run_daemon = n == 0;
    for (int i = 0; i < n; ++i) {
      void* source = events[i].data.ptr;
      if (source == &listen_marker) {
        Accept(now);
        run_daemon = true;
      } else if (source == &wake_marker) {
        ServeAdopted();
        run_daemon = true;
      } else if (source == &daemon_marker) {
        run_daemon = true;
      } else {
        const uintptr_t tag = events[i].data.u64;
        auto* relay = reinterpret_cast<Relay*>(tag & ~kInnerBit);
        // One relay has two descriptors; an event for the second may come
        // after the first ended it.
        auto it = relays_.find(relay);
        if (it == relays_.end()) continue;
        run_daemon = true;
        Pump(relay, now, (tag & kInnerBit) != 0, events[i].events);
      }
    }
    if (stop_accepting_.load()) accepting_ = false;
    Listen(accepting_ && now >= paused_until_);
    if (run_daemon) RunDaemon(now);
    if (now - swept >= std::chrono::milliseconds(kTickMs)) {
      swept = now;
      std::vector<Relay*> over;
      for (const auto& [relay, watched] : relays_) {
        if (relay->Expired(now)) over.push_back(relay);
      }
      for (Relay* relay : over) End(relay);
    }
  }
}

// The daemon's answers are written to the relays' inner ends here, and each
// relay the library answered on moves its answer on to the client at once.
// While the library has work due at once (a resumed connection to finish,
// the next request to read), it runs again without a wait in between.
void EventLoop::RunDaemon(Clock::time_point now) {
  for (int run = 0; run < kRunsPerTurn; ++run) {
    MHD_run(daemon_.get());
    // Pumping a relay never runs the library, so the list stays as it is.
    for (int fd : answered_) {
      const auto it = by_library_fd_.find(fd);
      if (it != by_library_fd_.end()) Pump(it->second, now, true, EPOLLIN);
    }
    answered_.clear();
    MHD_UNSIGNED_LONG_LONG ms = 0;
    if (MHD_get_timeout(daemon_.get(), &ms) != MHD_YES || ms > 0) return;
  }
}

void EventLoop::Answered(MHD_Connection* c) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
  if (info != nullptr) answered_.push_back(info->connect_fd);
}

void EventLoop::Pump(Relay* relay, Clock::time_point now, bool inner, uint32_t events) {
  if (relay->Pump(now, inner, events)) {
    Rewatch(&relays_[relay]);
  } else {
    End(relay);
  }
}

int EventLoop::WaitMs() {
  MHD_UNSIGNED_LONG_LONG ms = 0;
  if (MHD_get_timeout(daemon_.get(), &ms) != MHD_YES) return kTickMs;
  return static_cast<int>(std::min<MHD_UNSIGNED_LONG_LONG>(ms, kTickMs));
}

void EventLoop::Listen(bool on) {
  if (on == listening_) return;
  epoll_event e{};
  e.events = EPOLLIN | EPOLLEXCLUSIVE;
  e.data.ptr = &listen_marker;
  ::epoll_ctl(epoll_.get(), on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, listen_fd_, &e);
  listening_ = on;
}

void EventLoop::Accept(Clock::time_point now) {
  for (int i = 0; i < kAcceptBurst && accepting_; ++i) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    Descriptor client(::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len,
                                SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (client.get() < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // The connection waits in the queue; trying again at once would spin.
        KOVA_LOG_HERE(LOG_WARNING, "accept paused: errno %d", errno);
        paused_until_ = now + kAcceptPause;
      }
      return;
    }
    // Past a limit the connection is closed at once.
    ConnectionCounts::Hold hold = counts_->Take(reinterpret_cast<sockaddr*>(&addr), len);
    if (hold.empty()) continue;
    EventLoop* to = ring_[turn_++ % ring_.size()];
    Arrival arrival{std::move(client), addr, len, std::move(hold)};
    if (to == this) {
      Serve(std::move(arrival));
    } else {
      to->Adopt(std::move(arrival));
    }
  }
}

void EventLoop::Adopt(Arrival arrival) {
  {
    std::lock_guard<std::mutex> hold(adopted_mutex_);
    adopted_.push_back(std::move(arrival));
  }
  Wake();
}

void EventLoop::ServeAdopted() {
  std::vector<Arrival> arrivals;
  {
    std::lock_guard<std::mutex> hold(adopted_mutex_);
    arrivals.swap(adopted_);
  }
  for (Arrival& a : arrivals) Serve(std::move(a));
}

void EventLoop::Serve(Arrival arrival) {
  std::unique_ptr<TlsSession> tls;
  if (tls_ != nullptr) {
    tls = std::make_unique<TlsSession>(*tls_, arrival.client.get());
    if (!tls->ok()) return;
  }
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) return;
  Descriptor inner(ends[0]);
  // The daemon owns its end from here, and closes it when it fails.
  if (MHD_add_connection(daemon_.get(), ends[1], reinterpret_cast<sockaddr*>(&arrival.addr),
                         arrival.len) != MHD_YES) {
    return;
  }
  auto relay = std::make_unique<Relay>(std::move(arrival.client), std::move(inner), std::move(tls),
                                       std::move(arrival.hold));
  Relay* raw = relay.get();
  Watched& w = relays_[raw];
  w.relay = std::move(relay);
  w.library_fd = ends[1];
  by_library_fd_[ends[1]] = raw;
  Watch(raw);
}

void EventLoop::Watch(Relay* relay) {
  Watched& w = relays_[relay];
  epoll_event client{}, inner{};
  client.events = w.interest[0] = relay->Interest(false);
  inner.events = w.interest[1] = relay->Interest(true);
  client.data.u64 = reinterpret_cast<uintptr_t>(relay);
  inner.data.u64 = reinterpret_cast<uintptr_t>(relay) | kInnerBit;
  if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, relay->client_fd(), &client) != 0 ||
      ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, relay->inner_fd(), &inner) != 0) {
    End(relay);
  }
}

void EventLoop::Rewatch(Watched* w) {
  Relay* relay = w->relay.get();
  for (int side = 0; side < 2; ++side) {
    const uint32_t want = relay->Interest(side == 1);
    if (want == w->interest[side]) continue;
    epoll_event e{};
    e.events = want;
    e.data.u64 = reinterpret_cast<uintptr_t>(relay) | static_cast<uintptr_t>(side);
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, side == 1 ? relay->inner_fd() : relay->client_fd(), &e);
    w->interest[side] = want;
  }
}

// Closing the descriptors takes them out of the epoll set.
void EventLoop::End(Relay* relay) {
  const auto it = relays_.find(relay);
  if (it == relays_.end()) return;
  // The library may have closed its end and the number gone to a newer pair.
  const auto mapped = by_library_fd_.find(it->second.library_fd);
  if (mapped != by_library_fd_.end() && mapped->second == relay) by_library_fd_.erase(mapped);
  relays_.erase(it);
}

}  // namespace kova::host
