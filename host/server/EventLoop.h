// One event thread: it accepts connections from the shared listening
// socket, relays each through the framing check (Relay.h) to its own
// libmicrohttpd daemon, and runs that daemon in the same thread, so a
// request's bytes cross no thread on their way to the library. A connection
// waiting for bytes holds no worker.
#pragma once

#include <sys/epoll.h>

#include <atomic>
#include <memory>
#include <thread>
#include <unordered_map>

#include "ConnectionCounts.h"
#include "Descriptor.h"
#include "MhdHandles.h"
#include "Relay.h"

namespace kova::host {

class EventLoop {
 public:
  using Clock = Relay::Clock;

  // Serves connections accepted on `listen_fd` (not owned; it must outlive
  // the loop) through `daemon`, a daemon without a listening socket or a
  // thread of its own. `check_framing` is false for TLS, whose bytes only the
  // daemon can read. The thread starts at once.
  EventLoop(int listen_fd, DaemonPtr daemon, ConnectionCounts* counts, bool check_framing);
  // Ends the thread, closes every connection, then stops the daemon.
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // False when the loop could not be set up.
  bool ok() const { return thread_.joinable(); }
  // No new connections from now on. Safe from any thread.
  void StopAccepting();
  // Runs the daemon at once, as after a resumed connection: the library
  // signals no resume to a daemon without a thread of its own. Safe from any
  // thread.
  void Wake();
  const MHD_Daemon* daemon() const { return daemon_.get(); }

 private:
  void Run();
  void Accept(Clock::time_point now);
  void Listen(bool on);
  void Watch(Relay* relay);
  void End(Relay* relay);
  void RunDaemon();
  int WaitMs();

  const int listen_fd_;
  DaemonPtr daemon_;
  ConnectionCounts* const counts_;
  const bool check_framing_;
  int daemon_fd_ = -1;  // the daemon's epoll descriptor
  Descriptor epoll_;
  Descriptor wake_;     // an eventfd: stop, or stop accepting
  std::atomic<bool> stopping_{false};
  std::atomic<bool> stop_accepting_{false};
  bool accepting_ = true;   // until StopAccepting
  bool listening_ = true;   // the listening socket is in the epoll set
  // Out of descriptors, accepting pauses until then.
  Clock::time_point paused_until_;
  // Destroyed before the daemon, which then sees each relay's end close.
  std::unordered_map<Relay*, std::unique_ptr<Relay>> relays_;
  std::thread thread_;
};

}  // namespace kova::host
