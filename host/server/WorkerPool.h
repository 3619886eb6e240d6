// A fixed set of threads that run jobs in the order they were handed over.
// The server's event thread only hands jobs over; it never waits for one, so
// a module call that takes long (a lock wait) stalls no other connection.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kova::host {

class WorkerPool {
 public:
  explicit WorkerPool(int threads);
  // Runs every job still queued, then joins the threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `job`; safe from any thread. The queue holds at most one job per
  // open connection, so it needs no bound of its own.
  void Submit(std::function<void()> job);

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace kova::host
