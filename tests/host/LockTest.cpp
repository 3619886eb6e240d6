// The handler base's lock files: who may hold them together, how long a
// refused caller waits, and that a planted symlink is never followed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "lib/LockQueue.h"

#include "TempStore.h"
#include "kova/accounts/Setup.h"
#include "kova/klib_error.h"
#include "kova/webapi.h"

namespace kova::test {
namespace {

// Paths as callers give them; the file itself lies under the store's root, at root() +
// "/tmp/grouplock".
constexpr const char* kGroupLock = "/tmp/grouplock";
constexpr const char* kUserLock = "/tmp/userlock";

class LockTest : public ::testing::Test {
 protected:
  // The store comes first because lock paths are mapped under its root. The lock wait is static,
  // shared by every handler in the process, so the old value is kept for TearDown; 50 ms keeps the
  // expected refusals quick.
  void SetUp() override {
    store_.UseInProcess();
    saved_wait_ = ServerFormHandler::LockWait();
    ServerFormHandler::SetLockWait(50);
  }
  void TearDown() override { ServerFormHandler::SetLockWait(saved_wait_); }

  static bool Take(ServerFormHandler& h, bool shared) { return shared ? h.ShLock() : h.ExLock(); }

  TempStore store_;
  int saved_wait_ = 0;
};

struct PairCase {
  const char* name;
  bool first_shared;
  bool second_shared;
  bool second_gets_it;
};

class LockPair : public LockTest, public ::testing::WithParamInterface<PairCase> {};

// Both handlers live in one thread, so the second can't get its lock by waiting for the first: it
// shares at once or runs out its 50 ms.
TEST_P(LockPair, SecondHolderIsJudgedByTheFirst) {
  const PairCase& c = GetParam();
  ServerFormHandler first(kGroupLock);
  ServerFormHandler second(kGroupLock);
  ASSERT_TRUE(Take(first, c.first_shared));
  // Clears the error, so that KLIB_ERR_LOCK below can only come from the second attempt.
  KLIBCErrSet(KLIB_ERR_NONE, "", 0);
  EXPECT_EQ(Take(second, c.second_shared), c.second_gets_it);
  if (!c.second_gets_it) {
    EXPECT_EQ(KLIBCErrGet(), KLIB_ERR_LOCK);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, LockPair, ::testing::Values(
    PairCase{"SharedBesideShared", true, true, true},
    PairCase{"ExclusiveExcludesShared", false, true, false},
    PairCase{"ExclusiveExcludesExclusive", false, false, false},
    PairCase{"SharedExcludesExclusive", true, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LockTest, OtherLockFilesAreIndependent) {
  ServerFormHandler group(kGroupLock);
  ASSERT_TRUE(group.ExLock());
  int fd = -1;
  ASSERT_TRUE(ServerFormHandler::LockFile(kUserLock, false, &fd));
  EXPECT_GE(fd, 0);
  ServerFormHandler::UnlockFile(fd);
}

TEST_F(LockTest, DestroyingTheHandlerReleasesItsLock) {
  {
    // The inner block ends the holder's life before the next handler asks; no unlock call is made.
    ServerFormHandler holder(kGroupLock);
    ASSERT_TRUE(holder.ExLock());
  }
  ServerFormHandler next(kGroupLock);
  EXPECT_TRUE(next.ExLock());
}

TEST_F(LockTest, LockFileHoldsUntilUnlockFile) {
  int fd = -1;
  ASSERT_TRUE(ServerFormHandler::LockFile(kUserLock, false, &fd));
  int other = -1;
  EXPECT_FALSE(ServerFormHandler::LockFile(kUserLock, false, &other));
  EXPECT_EQ(KLIBCErrGet(), KLIB_ERR_LOCK);
  // A refused call leaves the caller's descriptor alone, so -1 still means that nothing is held.
  EXPECT_EQ(other, -1);
  ServerFormHandler::UnlockFile(fd);
  ASSERT_TRUE(ServerFormHandler::LockFile(kUserLock, false, &other));
  ServerFormHandler::UnlockFile(other);
}

TEST_F(LockTest, LockFileFlagAsksForSharedLock) {
  int a = -1, b = -1, c = -1;
  ASSERT_TRUE(ServerFormHandler::LockFile(kUserLock, true, &a));
  EXPECT_TRUE(ServerFormHandler::LockFile(kUserLock, true, &b));
  // Two shared holders are in place, and c stays -1, so only a and b need unlocking.
  EXPECT_FALSE(ServerFormHandler::LockFile(kUserLock, false, &c));
  ServerFormHandler::UnlockFile(a);
  ServerFormHandler::UnlockFile(b);
}

TEST_F(LockTest, UnlockFileIgnoresMinusOne) {
  EXPECT_EQ(ServerFormHandler::UnlockFile(-1), 0);
  // With nowhere to put the descriptor the call has to fail, since nobody could release the lock
  // later.
  EXPECT_FALSE(ServerFormHandler::LockFile(kUserLock, false, nullptr));
}

TEST_F(LockTest, LockFileIsCreatedPrivateUnderTheRoot) {
  ServerFormHandler h(kGroupLock);
  ASSERT_TRUE(h.ShLock());
  struct stat st;
  ASSERT_EQ(stat((store_.root() + kGroupLock).c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LockTest, RefusedCallerWaitsAboutTheLockWaitThenFails) {
  ServerFormHandler::SetLockWait(300);
  ServerFormHandler holder(kGroupLock);
  ASSERT_TRUE(holder.ExLock());
  ServerFormHandler waiter(kGroupLock);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(waiter.ShLock());
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(KLIBCErrGet(), KLIB_ERR_LOCK);
  EXPECT_STRNE(KLIBCErrorGetFile(), "");
  // The bound is 20 ms under the 300 ms wait, to leave room for timer rounding.
  EXPECT_GE(waited, std::chrono::milliseconds(280));
  EXPECT_LT(waited, std::chrono::milliseconds(3000));  // bounded, not a hang
}

TEST_F(LockTest, WaiterGetsTheLockWhenReleasedWithinTheWait) {
  ServerFormHandler::SetLockWait(5000);
  // Held by pointer so the thread can release the lock by destroying the handler. The 5000 ms wait
  // is far above the 50 ms sleep, so a slow machine doesn't turn this into a timeout.
  auto holder = std::make_unique<ServerFormHandler>(kGroupLock);
  ASSERT_TRUE(holder->ExLock());
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    holder.reset();
  });
  ServerFormHandler waiter(kGroupLock);
  EXPECT_TRUE(waiter.ExLock());
  release.join();
}

// A child process that holds the exclusive group lock from its start until
// LetGo() or the end of the object.
class OtherProcessHolder {
 public:
  // Two pipes keep the processes in step. The child reports y or n once its attempt is over, and
  // the parent's read waits for that, so the lock is already taken when the constructor returns.
  // If a pipe or the fork fails, holds_ stays false.
  OtherProcessHolder() {
    if (pipe(to_child_) != 0 || pipe(to_parent_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      char c = 0;
      // Made after the fork, so the lock belongs to a file the child opened itself; a descriptor
      // inherited from the parent would share the parent's lock instead of competing with it.
      ServerFormHandler holder(kGroupLock);
      c = holder.ExLock() ? 'y' : 'n';
      if (write(to_parent_[1], &c, 1) != 1) _exit(2);
      // Blocks here with the lock held. The child has its own copy of the pipe's write end, so the
      // parent closing its end would not wake it; the byte does.
      if (read(to_child_[0], &c, 1) != 1) _exit(3);
      // _exit skips destructors and the exit handlers copied from the test process. The lock goes
      // when the kernel closes the child's files.
      _exit(0);
    }
    char got = 0;
    holds_ = pid_ > 0 && read(to_parent_[0], &got, 1) == 1 && got == 'y';
  }
  ~OtherProcessHolder() {
    // Has to come before the pipes are closed, since it writes to one of them. After an explicit
    // LetGo() it returns at once.
    LetGo();
    for (int fd : {to_child_[0], to_child_[1], to_parent_[0], to_parent_[1]})
      if (fd >= 0) close(fd);
  }
  OtherProcessHolder(const OtherProcessHolder&) = delete;
  OtherProcessHolder& operator=(const OtherProcessHolder&) = delete;

  // Whether the child took the lock.
  bool holds() const { return holds_; }

  // Tells the child to go and waits for it; true when it exited cleanly.
  bool LetGo() {
    if (pid_ <= 0) return false;
    const char go = 'g';
    const bool told = write(to_child_[1], &go, 1) == 1;
    int status = 0;
    // Waiting for the exit, not just sending the byte, means the lock is gone when this returns.
    const bool ended = waitpid(pid_, &status, 0) == pid_;
    // The pid is reaped and may be given to another process, so a second call must not wait on it.
    pid_ = -1;
    return told && ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  int to_child_[2] = {-1, -1};
  int to_parent_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool holds_ = false;
};

TEST_F(LockTest, ExclusiveLockExcludesAnotherProcess) {
  OtherProcessHolder other;
  ASSERT_TRUE(other.holds());
  {
    ServerFormHandler reader(kGroupLock);
    EXPECT_FALSE(reader.ShLock());
    EXPECT_EQ(KLIBCErrGet(), KLIB_ERR_LOCK);
  }
  EXPECT_TRUE(other.LetGo());
  ServerFormHandler reader(kGroupLock);
  EXPECT_TRUE(reader.ShLock());  // the child's exit dropped its lock
}

// Waits until `n` threads of this process queue (or hold their turn) at
// the group lock.
void AwaitAtGroupLock(int (*count)(const char*), int n) {
  // The queue counts are keyed by the mapped path, not by the name the handlers are given.
  const std::string path = kova::accounts::MapPath(kGroupLock);
  // Gives up after 10000 sleeps of at least 1 ms each, so a waiter that never arrives becomes a
  // failure below and not a hang.
  for (int i = 0; i < 10000 && count(path.c_str()) < n; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(count(path.c_str()), n);
}
void AwaitQueued(int n) { AwaitAtGroupLock(kova::host::WaitingAt, n); }

TEST_F(LockTest, WaitersGetTheLockInArrivalOrder) {
  // Long enough that no waiter times out while the others are still being started.
  ServerFormHandler::SetLockWait(20000);
  auto holder = std::make_unique<ServerFormHandler>(kGroupLock);
  ASSERT_TRUE(holder->ExLock());
  constexpr int kWaiters = 8;
  std::mutex order_mutex;
  std::vector<int> order;
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    // Odd ones ask for a shared lock: a shared waiter behind an exclusive
    // one waits its turn too.
    waiters.emplace_back([&, i] {
      ServerFormHandler h(kGroupLock);
      // Shared and exclusive alternate, so no two shared waiters are neighbours; such a pair could
      // hold the lock together and record themselves in either order.
      ASSERT_TRUE(i % 2 ? h.ShLock() : h.ExLock());
      // Recorded while h still holds the file lock, so the entries follow the order of the grants.
      // The mutex guards only the vector.
      std::lock_guard<std::mutex> lock(order_mutex);
      order.push_back(i);
    });
    // The next thread starts only once this one is queued, which fixes the arrival order: after i
    // = 2 there must be exactly three waiting.
    AwaitQueued(i + 1);
  }
  holder.reset();
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(LockTest, WaiterBehindAnotherProcessGetsTheLockWhenItLetsGo) {
  ServerFormHandler::SetLockWait(20000);
  OtherProcessHolder other;
  ASSERT_TRUE(other.holds());
  // The first waiter blocks on the child's flock, the second queues behind
  // it in this process; both get the lock, in that order, once it goes.
  std::mutex order_mutex;
  std::vector<int> order;
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&, i] {
      ServerFormHandler h(kGroupLock);
      ASSERT_TRUE(h.ExLock());
      std::lock_guard<std::mutex> lock(order_mutex);
      order.push_back(i);
    });
    // The first has its turn here and waits on the child's flock.
    if (i == 0) AwaitAtGroupLock(kova::host::HoldingAt, 1);
    // Only the second counts as waiting; the first already has the turn in this process, though
    // not yet the flock.
    if (i == 1) AwaitQueued(1);
  }
  EXPECT_TRUE(other.LetGo());
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1}));
}

TEST_F(LockTest, SymlinkAtTheLockPathIsRefusedAndItsTargetUntouched) {
  const std::string target = store_.dir().Join("precious");
  { std::ofstream(target) << "keep"; }
  // Differs from the 0600 of a lock file, so a change of mode made through the link would show in
  // the check below.
  chmod(target.c_str(), 0644);
  const std::string mapped = kova::accounts::MapPath(kGroupLock);
  ASSERT_FALSE(mapped.empty());
  ASSERT_EQ(symlink(target.c_str(), mapped.c_str()), 0);

  ServerFormHandler h(kGroupLock);
  EXPECT_FALSE(h.ExLock());
  EXPECT_EQ(KLIBCErrGet(), KLIB_ERR_LOCK);
  int fd = -1;
  // The static call is tried as well as the handler, and with a shared lock, so both ways in are
  // covered.
  EXPECT_FALSE(ServerFormHandler::LockFile(kGroupLock, true, &fd));

  std::ifstream in(target);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "keep");
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  int probe = open(target.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  // A separate open conflicts with other flocks even within one process, so a lock taken through
  // the link and still held by h would make this fail. LOCK_NB turns that into an error rather
  // than a wait.
  EXPECT_EQ(flock(probe, LOCK_EX | LOCK_NB), 0);  // nobody locked the target
  close(probe);
}

}  // namespace
}  // namespace kova::test
