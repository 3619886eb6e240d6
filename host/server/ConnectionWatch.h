// Watches the server's open connections from a thread of its own: one past
// its phase's deadline (a head or body trickled in, an answer never taken)
// is shut down, whatever the library's own idle timeout thinks of it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

namespace kova::host {

class ConnectionWatch {
 public:
  enum class Phase {
    kWaiting,    // free for a request: its head must arrive in time
    kBody,       // reading an API request's body
    kWorking,    // suspended while a worker runs the module: no deadline
    kAnswering,  // sending an answer
  };
  struct Link;

  ConnectionWatch();
  ~ConnectionWatch();
  ConnectionWatch(const ConnectionWatch&) = delete;
  ConnectionWatch& operator=(const ConnectionWatch&) = delete;

  // A new connection on descriptor `fd`, in kWaiting. Null when memory ran out.
  Link* Add(int fd);
  // The library is about to close `link`'s descriptor: forget it. Null is
  // ignored.
  void Remove(Link* link);
  // The connection enters `phase`, its deadline counted from now.
  void Move(Link* link, Phase phase);
  // True while some connection is with a worker or sending an answer.
  bool Busy() const;

 private:
  void Watch();
  void CutOffLate(std::chrono::steady_clock::time_point now);

  mutable std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::list<Link> links_;
  std::thread thread_;
};

}  // namespace kova::host
