// One advisory flock(2) on a lock file under the store's root.
#pragma once

#include <utility>

namespace kova::host {

// Holds one flock. Closing the descriptor is what releases it (and passes
// this process's turn at the file on).
class FileLock {
 public:
  FileLock() = default;
  explicit FileLock(int fd) : fd_(fd) {}
  FileLock(FileLock&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  FileLock& operator=(FileLock&& o) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  bool held() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Hands the descriptor (and with it the lock) to the caller.
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// Opens `path` (a path already mapped under the root) as a regular file
// owned by this process's user, creating it with mode 0600, never through a
// symlink, and takes a shared or exclusive flock, waiting at most `wait_ms`
// milliseconds: in this process in arrival order behind the other threads
// (LockQueue.h), then, when another process holds the file, in one blocking
// wait. On failure returns an empty FileLock and records KLIB_ERR_LOCK in
// the core error state.
FileLock AcquireFileLock(const char* path, bool shared, int wait_ms);

}  // namespace kova::host
