#include "LockQueue.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace kova::host {

namespace {

using FileId = std::pair<dev_t, ino_t>;

struct Waiter {
  explicit Waiter(bool s) : shared(s) {}
  bool shared;
  bool admitted = false;
  std::condition_variable wake;
};

// Holders and waiters of one lock file, guarded by the registry's mutex.
struct Queue {
  int readers = 0;
  bool writer = false;
  std::list<Waiter*> waiting;  // arrival order

  // Lets through, from the head, every waiter that fits beside the holders.
  void Admit() {
    while (!waiting.empty()) {
      Waiter* head = waiting.front();
      if (writer || (!head->shared && readers > 0)) return;
      if (head->shared)
        ++readers;
      else
        writer = true;
      head->admitted = true;
      waiting.pop_front();
      head->wake.notify_one();
    }
  }
  void Leave(bool shared) {
    if (shared)
      --readers;
    else
      writer = false;
    Admit();
  }
};

struct Held {
  FileId file;
  bool shared;
};

struct Registry {
  std::mutex mutex;
  std::map<FileId, Queue> queues;  // one per lock file ever used: a handful
  std::map<int, Held> held;        // descriptor -> its turn
};

// A forked child has none of its parent's threads, so none of their turns:
// it starts with an empty registry (the parent's may be mid-update, so it is
// left as it is, not freed).
Registry* gRegistry = nullptr;
std::once_flag gOnce;

Registry& Get() {
  std::call_once(gOnce, [] {
    gRegistry = new Registry();
    pthread_atfork(nullptr, nullptr, [] { gRegistry = new Registry(); });
  });
  return *gRegistry;
}

}  // namespace

bool AwaitTurn(dev_t dev, ino_t ino, bool shared, LockDeadline deadline) {
  Registry& r = Get();
  std::unique_lock<std::mutex> lock(r.mutex);
  Queue& q = r.queues[FileId(dev, ino)];
  Waiter me(shared);
  q.waiting.push_back(&me);
  q.Admit();
  while (!me.admitted) {
    if (me.wake.wait_until(lock, deadline) == std::cv_status::timeout && !me.admitted) {
      q.waiting.remove(&me);
      // Leaving may let those behind through (shared ones behind us).
      q.Admit();
      return false;
    }
  }
  return true;
}

void ReleaseTurn(dev_t dev, ino_t ino, bool shared) {
  Registry& r = Get();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.queues[FileId(dev, ino)].Leave(shared);
}

void NoteLocked(int fd, dev_t dev, ino_t ino, bool shared) {
  Registry& r = Get();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.held[fd] = Held{FileId(dev, ino), shared};
}

void CloseLocked(int fd) {
  Registry& r = Get();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Closed under the mutex: the number cannot be handed out again and
  // noted by another thread before its old entry is gone.
  auto it = r.held.find(fd);
  ::close(fd);
  if (it == r.held.end()) return;
  const Held h = it->second;
  r.held.erase(it);
  // After close(): whoever is let through next finds the flock free.
  r.queues[h.file].Leave(h.shared);
}

namespace {

template <typename Read>
int ReadQueue(const char* path, Read read) {
  struct stat st;
  if (path == nullptr || ::stat(path, &st) != 0) return 0;
  Registry& r = Get();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.queues.find(FileId(st.st_dev, st.st_ino));
  return it == r.queues.end() ? 0 : read(it->second);
}

}  // namespace

int WaitingAt(const char* path) {
  return ReadQueue(path, [](const Queue& q) { return static_cast<int>(q.waiting.size()); });
}

int HoldingAt(const char* path) {
  return ReadQueue(path, [](const Queue& q) { return q.readers + (q.writer ? 1 : 0); });
}

}  // namespace kova::host
