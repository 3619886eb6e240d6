// Watches the server's open connections from a thread of its own: one past
// its phase's deadline (a head or body trickled in, an answer never taken)
// is shut down, whatever the library's own idle timeout thinks of it; and a
// connection closed after an answer that left body bytes unread is kept open
// a little to read them off, so that closing does not reset it and lose the
// answer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "Descriptor.h"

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

  // At most `max_lingering` closed connections are read off at a time.
  explicit ConnectionWatch(size_t max_lingering);
  ~ConnectionWatch();
  ConnectionWatch(const ConnectionWatch&) = delete;
  ConnectionWatch& operator=(const ConnectionWatch&) = delete;

  // A new connection on descriptor `fd`, in kWaiting. Null when memory ran out.
  Link* Add(int fd);
  // The library is about to close `link`'s descriptor: forget it, and keep
  // a copy of the socket to read off when Linger was asked. Null is ignored.
  void Remove(Link* link);
  // The connection enters `phase`, its deadline counted from now.
  void Move(Link* link, Phase phase);
  // Read off what the client still sends once the connection closes.
  void Linger(Link* link);
  // True while some connection is with a worker or sending an answer.
  bool Busy() const;
  // The connections open now.
  size_t Count() const;

 private:
  struct Lingering {
    Descriptor fd;
    std::chrono::steady_clock::time_point until;
    size_t drained = 0;
  };
  void Watch();
  void CutOffLate(std::chrono::steady_clock::time_point now);
  void Drain(std::chrono::steady_clock::time_point now);

  const size_t max_lingering_;
  mutable std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::list<Link> links_;
  std::list<Lingering> lingering_;
  std::thread thread_;
};

}  // namespace kova::host
