// One event thread: it accepts connections from the shared listening
// socket and deals them out in turn to the loops of its ring (itself
// included), since one wake-up may take a whole burst; each loop relays its
// connections through the framing check (Relay.h) to its own libmicrohttpd
// daemon and runs that daemon in the same thread, so a request's bytes cross
// no thread on their way to the library. A connection waiting for bytes
// holds no worker.
#pragma once

#include <sys/epoll.h>

#include <atomic>
#include <mutex>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ConnectionCounts.h"
#include "Descriptor.h"
#include "MhdHandles.h"
#include "Relay.h"
#include "TlsCredentials.h"

namespace kova::host {

class EventLoop {
 public:
  using Clock = Relay::Clock;

  // Serves connections accepted on `listen_fd` (not owned; it must outlive
  // the loop) through `daemon`, a daemon without a listening socket or a
  // thread of its own. With `tls` (not owned; it must outlive the loop) each
  // connection is served over TLS, ended here.
  EventLoop(int listen_fd, DaemonPtr daemon, ConnectionCounts* counts, const TlsCredentials* tls);
  // Stops, closes every connection, then stops the daemon.
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Starts the thread; `ring` (this loop among them) share the accepted
  // connections and must all be stopped before any is destroyed. False when
  // the loop could not be set up.
  bool Start(std::vector<EventLoop*> ring);
  // Ends the thread. Its connections stay until the loop is destroyed.
  void Stop();
  // No new connections from now on. Safe from any thread.
  void StopAccepting();
  // Runs the daemon at once, as after a resumed connection: the library
  // signals no resume to a daemon without a thread of its own. Safe from any
  // thread.
  void Wake();
  // The library queued an answer on `c` in the run in progress: its relay
  // takes it as soon as the run returns, not at another epoll round. Only
  // from the loop's own thread.
  void Answered(MHD_Connection* c);
  const MHD_Daemon* daemon() const { return daemon_.get(); }

 private:
  struct Arrival {
    Descriptor client;
    sockaddr_storage addr;
    socklen_t len;
    ConnectionCounts::Hold hold;
  };
  void Run();
  void Accept(Clock::time_point now);
  // Hands a connection to this loop; safe from any thread.
  void Adopt(Arrival arrival);
  void Serve(Arrival arrival);
  void ServeAdopted();
  void Listen(bool on);
  struct Watched {
    std::unique_ptr<Relay> relay;
    uint32_t interest[2] = {0, 0};  // the client's, the library's end's
    int library_fd = -1;            // the library's end of the pair
  };
  void Watch(Relay* relay);
  void Rewatch(Watched* w);
  void Pump(Relay* relay, Clock::time_point now, bool inner, uint32_t events);
  void End(Relay* relay);
  void RunDaemon(Clock::time_point now);
  int WaitMs();

  const int listen_fd_;
  DaemonPtr daemon_;
  ConnectionCounts* const counts_;
  const TlsCredentials* const tls_;
  bool set_up_ = false;
  int daemon_fd_ = -1;  // the daemon's epoll descriptor
  std::vector<EventLoop*> ring_;
  size_t turn_ = 0;     // the loop of ring_ the next connection goes to
  std::mutex adopted_mutex_;
  std::vector<Arrival> adopted_;
  Descriptor epoll_;
  Descriptor wake_;     // an eventfd: stop, or stop accepting
  std::atomic<bool> stopping_{false};
  std::atomic<bool> stop_accepting_{false};
  bool accepting_ = true;   // until StopAccepting
  bool listening_ = true;   // the listening socket is in the epoll set
  // Out of descriptors, accepting pauses until then.
  Clock::time_point paused_until_;
  // Destroyed before the daemon, which then sees each relay's end close.
  std::unordered_map<Relay*, Watched> relays_;
  std::unordered_map<int, Relay*> by_library_fd_;
  std::vector<int> answered_;  // library ends answered in the run in progress
  std::thread thread_;
};

}  // namespace kova::host
