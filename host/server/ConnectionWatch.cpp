/*
 * Cuts off connections that stay too long in one phase. Add, Move and Remove record how a
 * connection advances, while the object's own thread wakes every 50 ms and runs CutOffLate over
 * the same list; mutex_ guards both sides. A late connection is only shut down here, and its entry
 * stays until Remove.
 */
#include "ConnectionWatch.h"

#include <sys/socket.h>

#include <cerrno>

#include "ServerLimits.h"
#include "kova/common/LogLine.h"

namespace kova::host {

namespace {

using Clock = std::chrono::steady_clock;

// How often deadlines are looked at.
constexpr auto kTick = std::chrono::milliseconds(50);


struct Deadline {
  int seconds;  // 0: none
  const char* what;
};
// In the order of Phase.
constexpr Deadline kDeadlines[] = {
    {kHeadTimeoutSeconds, "head not in time"},
    {kBodyTimeoutSeconds, "body not in time"},
    {0, nullptr},
    {kAnswerTimeoutSeconds, "answer not taken in time"},
};

}  // namespace

// Lives in a std::list, so the pointer Add hands out stays valid while others come and go, and
// self lets Remove erase it without a search.
struct ConnectionWatch::Link {
  int fd = -1;
  Phase phase = Phase::kWaiting;
  Clock::time_point since = Clock::now();
  std::list<Link>::iterator self;
};

ConnectionWatch::ConnectionWatch() : thread_([this] { Watch(); }) {}

ConnectionWatch::~ConnectionWatch() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Set under the lock, so the thread cannot miss the notify between testing the flag and going
    // to sleep.
    stopping_ = true;
  }
  stop_.notify_all();
  thread_.join();
}

ConnectionWatch::Link* ConnectionWatch::Add(int fd) {
  std::lock_guard<std::mutex> hold(mutex_);
  try {
    Link& link = links_.emplace_back();
    link.fd = fd;
    link.self = std::prev(links_.end());
    return &link;
  } catch (const std::bad_alloc&) {
    // Remove and Move ignore null, so a connection without an entry runs with no deadline.
    return nullptr;
  }
}

void ConnectionWatch::Remove(Link* link) {
  if (link == nullptr) return;
  std::lock_guard<std::mutex> hold(mutex_);
  links_.erase(link->self);
}

void ConnectionWatch::Move(Link* link, Phase phase) {
  if (link == nullptr) return;
  std::lock_guard<std::mutex> hold(mutex_);
  link->phase = phase;
  link->since = Clock::now();
}

bool ConnectionWatch::Busy() const {
  std::lock_guard<std::mutex> hold(mutex_);
  for (const Link& link : links_) {
    if (link.phase == Phase::kWorking || link.phase == Phase::kAnswering) return true;
  }
  return false;
}

void ConnectionWatch::Watch() {
  std::unique_lock<std::mutex> hold(mutex_);
  // The lock is given up while waiting; a false result means a tick passed without a stop.
  while (!stop_.wait_for(hold, kTick, [this] { return stopping_; })) {
    const Clock::time_point now = Clock::now();
    CutOffLate(now);
  }
}

// Under the lock: a descriptor in the table is still the connection's own,
// since the library tells of a close (Remove) before it closes.
void ConnectionWatch::CutOffLate(Clock::time_point now) {
  for (const Link& link : links_) {
    const Deadline& d = kDeadlines[static_cast<int>(link.phase)];
    if (d.seconds == 0 || link.fd < 0 || now - link.since <= std::chrono::seconds(d.seconds)) {
      continue;
    }
    KOVA_LOG_HERE(LOG_DEBUG, "connection cut off: %s", d.what);
    ::shutdown(link.fd, SHUT_RDWR);
  }
}

}  // namespace kova::host
