/*
 * Takes a task's lock by one of two ways, chosen by the store's address, and keeps what holds it
 * in the object: a connection for a server store, an open file otherwise.
 */
#include "store/TaskLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "kova/accounts/Setup.h"
#include "kova/klib_error.h"
#include "store/OpenSession.h"

namespace kova::accounts {

TaskLock::~TaskLock() {
  if (fd_ >= 0) close(fd_);  // close() drops the flock
}

Status TaskLock::Take(const std::string& store, uint64_t generation, const LockedTask& task) {
  if (IsServerStore(store)) {
    KOVA_TRY(OpenSession(store, generation, &holder_));
    Status s = holder_->ExecSql(task.server_lock_sql);
    // Without the lock the connection has no use, so it ends here.
    if (!s.ok()) holder_.reset();
    return s;
  }
  fd_ = open((store + task.file_suffix).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) return KOVA_FAIL(KLIB_ERR_LOCK, "the lock file beside the store cannot be opened");
  // A signal can interrupt the wait; only then is it tried again.
  while (flock(fd_, LOCK_EX) != 0)
    if (errno != EINTR) return KOVA_FAIL(KLIB_ERR_LOCK, "the lock file cannot be locked");
  return Status::Ok();
}

}  // namespace kova::accounts
