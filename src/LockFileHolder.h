// Holder of one lock file taken with ServerFormHandler::LockFile: the user
// lock of the member methods, the group lock of the extra administrators'
// changes. The descriptor starts at -1; the destructor calls UnlockFile
// whether or not the lock was taken (UnlockFile ignores -1), so every path
// releases it. A request method's step owns its holder, so the lock is gone
// when the step returns, before the answer.
#pragma once

#include "kova/webapi.h"

class LockFileHolder {
 public:
  LockFileHolder() = default;
  ~LockFileHolder() { ServerFormHandler::UnlockFile(fd_); }
  LockFileHolder(const LockFileHolder&) = delete;
  LockFileHolder& operator=(const LockFileHolder&) = delete;

  // Where LockFile writes the descriptor.
  int* slot() { return &fd_; }

 private:
  int fd_ = -1;
};
