/*
 * Takes and drops flocks on lock files for form handlers. ExLock and ShLock keep their descriptor
 * in lock_fd_ until the next lock call or the destructor; LockFile gives its descriptor to the
 * caller, who hands it back through UnlockFile. Both ways go through LockMapped, which maps the
 * path and waits at most the process-wide LockWait time.
 */
#include <atomic>
#include <utility>

#include "FileLock.h"
#include "kova/accounts/Setup.h"
#include "kova/klib_error.h"
#include "kova/webapi.h"

namespace {

constexpr int kDefaultLockWaitMs = 5000;
std::atomic<int> g_lock_wait_ms{kDefaultLockWaitMs};

// Locks the fixed system path `path` as mapped under the store's root.
kova::host::FileLock LockMapped(const char* path, bool shared) {
  if (path == nullptr) {
    KLIBCErrSet(KLIB_ERR_PARAM, __FILE__, __LINE__);
    return kova::host::FileLock();
  }
  const std::string mapped = kova::accounts::MapPath(path);
  if (mapped.empty()) {
    KLIBCErrSet(KLIB_ERR_LOCK, __FILE__, __LINE__);
    return kova::host::FileLock();
  }
  return kova::host::AcquireFileLock(mapped.c_str(), shared, ServerFormHandler::LockWait());
}

}  // namespace

ServerFormHandler::ServerFormHandler(const char* lock_path)
    : lock_path_(lock_path != nullptr ? lock_path : "") {}

// Adopting the descriptor releases the lock on every way out of the handler.
ServerFormHandler::~ServerFormHandler() { kova::host::FileLock release(lock_fd_); }

int ServerFormHandler::Process() { return 0; }
void ServerFormHandler::HandleLoadAction() {}
void ServerFormHandler::HandleApplyAction() {}
bool ServerFormHandler::Authenticate() { return true; }

// A second lock call drops the lock held before taking the new one.
bool ServerFormHandler::ExLock() {
  { kova::host::FileLock previous(std::exchange(lock_fd_, -1)); }
  // The old lock must be gone by now: flock sees a second open of the same file as another holder,
  // so this call would wait on its own handler. If it fails, the handler is left with no lock.
  kova::host::FileLock lock = LockMapped(lock_path_.c_str(), false);
  lock_fd_ = lock.Release();
  return lock_fd_ >= 0;
}

bool ServerFormHandler::ShLock() {
  { kova::host::FileLock previous(std::exchange(lock_fd_, -1)); }
  kova::host::FileLock lock = LockMapped(lock_path_.c_str(), true);
  lock_fd_ = lock.Release();
  return lock_fd_ >= 0;
}

int ServerFormHandler::LockFile(const char* path, bool flag, int* fd) {
  // Checked before locking, so no lock is taken that could not be handed over.
  if (fd == nullptr) {
    KLIBCErrSet(KLIB_ERR_PARAM, __FILE__, __LINE__);
    return 0;
  }
  kova::host::FileLock lock = LockMapped(path, flag);
  *fd = lock.Release();
  return *fd >= 0 ? 1 : 0;
}

int ServerFormHandler::UnlockFile(int fd) {
  if (fd < 0) return 0;
  kova::host::FileLock release(fd);
  return 0;
}

void ServerFormHandler::SetLockWait(int milliseconds) {
  // Negative waits become 0; a call already waiting keeps the limit it was given.
  g_lock_wait_ms.store(milliseconds > 0 ? milliseconds : 0, std::memory_order_relaxed);
}

int ServerFormHandler::LockWait() { return g_lock_wait_ms.load(std::memory_order_relaxed); }
