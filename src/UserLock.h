// Holder of the user lock ("/tmp/userlock") for the methods that read or
// change members. The descriptor starts at -1 and is handed to
// GroupHandler::LockFile; the destructor calls UnlockFile whether or not the
// lock was taken (UnlockFile ignores -1), so every path of a method releases
// it. Scope it so that it ends before the method's Exit().
#pragma once

#include "kova/webapi.h"

inline constexpr const char* kUserLockPath = "/tmp/userlock";

class UserLock {
 public:
  UserLock() = default;
  ~UserLock() { ServerFormHandler::UnlockFile(fd_); }
  UserLock(const UserLock&) = delete;
  UserLock& operator=(const UserLock&) = delete;

  // Where LockFile writes the descriptor.
  int* slot() { return &fd_; }

 private:
  int fd_ = -1;
};
