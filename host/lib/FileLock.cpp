#include "FileLock.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>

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

// The signal that ends a blocking flock at its deadline. Its handler does
// nothing: being caught is what makes flock return EINTR.
int LockAlarmSignal() { return SIGRTMIN; }

void OnLockAlarm(int) {}

void InstallLockAlarm() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_handler = OnLockAlarm;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: flock must give up
    sigaction(LockAlarmSignal(), &sa, nullptr);
  });
}

// flock(fd, op) waiting until `deadline`, for a holder in another process.
// flock has no timeout, so a timer aimed at this thread interrupts it (the
// way flock -w does it). After timer_delete the timer can no longer fire, and
// a signal it sent earlier is taken by the handler as the call returns, so it
// never interrupts anything else.
bool WaitForOtherProcess(int fd, int op, LockDeadline deadline) {
  InstallLockAlarm();
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return false;
  struct sigevent ev {};
  ev.sigev_notify = SIGEV_THREAD_ID;
  ev.sigev_signo = LockAlarmSignal();
#ifdef sigev_notify_thread_id
  ev.sigev_notify_thread_id = static_cast<pid_t>(::syscall(SYS_gettid));
#else
  ev._sigev_un._tid = static_cast<pid_t>(::syscall(SYS_gettid));
#endif
  timer_t timer;
  if (::timer_create(CLOCK_MONOTONIC, &ev, &timer) != 0) return false;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  struct itimerspec when {};
  when.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
  when.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
  // The host blocks some signals in every thread; this one must get through.
  sigset_t alarm, saved;
  sigemptyset(&alarm);
  sigaddset(&alarm, LockAlarmSignal());
  pthread_sigmask(SIG_UNBLOCK, &alarm, &saved);
  int rc = -1;
  if (::timer_settime(timer, 0, &when, nullptr) == 0) {
    do {
      rc = ::flock(fd, op);
    } while (rc != 0 && errno == EINTR && std::chrono::steady_clock::now() < deadline);
  }
  ::timer_delete(timer);
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return rc == 0;
}

// A lock file someone else owns could be held, or removed, by them at will.
bool IsOwnLockFile(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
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
  if (::fstat(lock.fd(), &st) != 0 || !IsOwnLockFile(st)) return Fail(__LINE__);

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
