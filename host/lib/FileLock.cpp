#include "FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "kova/klib_error.h"

namespace kova::host {

FileLock& FileLock::operator=(FileLock&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

// close() drops the flock.
FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

FileLock Fail(int line) {
  KLIBCErrSet(KLIB_ERR_LOCK, __FILE__, line);
  return FileLock();
}

// A lock file someone else owns could be held, or removed, by them at will.
bool IsOwnLockFile(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

}  // namespace

FileLock AcquireFileLock(const char* path, bool shared, int wait_ms) {
  if (path == nullptr || path[0] == '\0') return Fail(__LINE__);
  // O_NOFOLLOW: a symlink planted at the path must not lead us to its target.
  // O_NONBLOCK: a FIFO planted there must not hang the open.
  FileLock lock(::open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
  if (!lock.held()) return Fail(__LINE__);
  if (!IsOwnLockFile(lock.fd())) return Fail(__LINE__);

  const int op = (shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms > 0 ? wait_ms : 0);
  // A short, growing pause between tries: quick hand-over when a lock is
  // released soon, little spinning when it is held long.
  auto pause = std::chrono::milliseconds(1);
  const auto kMaxPause = std::chrono::milliseconds(20);
  for (;;) {
    if (::flock(lock.fd(), op) == 0) return lock;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return Fail(__LINE__);
    const auto now = Clock::now();
    if (now >= deadline) return Fail(__LINE__);
    const auto left = deadline - now;
    std::this_thread::sleep_for(left < pause ? left : Clock::duration(pause));
    if (pause < kMaxPause) pause *= 2;
  }
}

}  // namespace kova::host
