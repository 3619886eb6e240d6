// The tests' view of the host's lock files (flock(2) on a path under the
// store's root): hold one, or ask whether anybody holds it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

namespace kova::test {

// Holds an exclusive flock on a lock file (made when missing) until
// destroyed or released.
class HeldLock {
 public:
  explicit HeldLock(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(fd_, 0) << path;
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0) << path;
  }
  ~HeldLock() { Release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  void Release() {
    if (fd_ >= 0) ::close(fd_);  // close() drops the flock
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// True when nobody holds a lock on the file right now; a file that does not
// exist is held by nobody (and is not made by asking).
inline bool LockIsFree(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return true;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

}  // namespace kova::test
