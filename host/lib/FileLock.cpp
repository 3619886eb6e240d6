#include "FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "LockQueue.h"
#include "kova/klib_error.h"

namespace kova::host {

FileLock& FileLock::operator=(FileLock&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) CloseLocked(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

// close() drops the flock; the next in this process's queue goes on.
FileLock::~FileLock() {
  if (fd_ >= 0) CloseLocked(fd_);
}

namespace {

FileLock Fail(int line) {
  KLIBCErrSet(KLIB_ERR_LOCK, __FILE__, line);
  return FileLock();
}

// flock(fd, op) waiting until `deadline`, for a holder in another process:
// flock has no timeout, so a helper thread blocks in it on a duplicate of
// the descriptor (the lock belongs to the open file, whichever descriptor
// took it) while the caller waits on a condition variable. A helper left
// behind at the deadline closes its duplicate once it gets the lock, and the
// caller has closed its own by then, so the lock goes at once.
bool WaitForOtherProcess(int fd, int op, LockDeadline deadline) {
  struct Outcome {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    bool locked = false;
  };
  const int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return false;
  auto outcome = std::make_shared<Outcome>();
  try {
    std::thread([outcome, dup, op] {
      int rc = 0;
      do {
        rc = ::flock(dup, op);
      } while (rc != 0 && errno == EINTR);
      ::close(dup);
      std::lock_guard<std::mutex> lock(outcome->mutex);
      outcome->done = true;
      outcome->locked = rc == 0;
      outcome->done_cv.notify_one();
    }).detach();
  } catch (const std::system_error&) {
    ::close(dup);
    return false;
  }
  std::unique_lock<std::mutex> lock(outcome->mutex);
  outcome->done_cv.wait_until(lock, deadline, [&] { return outcome->done; });
  return outcome->done && outcome->locked;
}

}  // namespace

FileLock AcquireFileLock(const char* path, bool shared, int wait_ms) {
  if (path == nullptr || path[0] == '\0') return Fail(__LINE__);
  const LockDeadline deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms > 0 ? wait_ms : 0);
  // O_NOFOLLOW: a symlink planted at the path must not lead us to its target.
  // O_NONBLOCK: a FIFO planted there must not hang the open.
  FileLock lock(::open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
  if (!lock.held()) return Fail(__LINE__);
  struct stat st;
  if (::fstat(lock.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return Fail(__LINE__);

  // Threads of this process queue in arrival order; the one whose turn it
  // is then takes the flock, at once unless another process holds it.
  if (!AwaitTurn(st.st_dev, st.st_ino, shared, deadline)) return Fail(__LINE__);
  const int op = shared ? LOCK_SH : LOCK_EX;
  int rc = 0;
  do {
    rc = ::flock(lock.fd(), op | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  const bool locked = rc == 0 || (errno == EWOULDBLOCK && WaitForOtherProcess(lock.fd(), op, deadline));
  if (!locked) {
    ReleaseTurn(st.st_dev, st.st_ino, shared);
    return Fail(__LINE__);
  }
  NoteLocked(lock.fd(), st.st_dev, st.st_ino, shared);
  return lock;
}

}  // namespace kova::host
