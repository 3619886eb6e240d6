// Fault: KLIBCReadPidFile opened the pid file with a blocking open, so a FIFO
// planted at "/tmp/domain_list.pid" hung every request of the extra
// administrators for good. It now opens with O_NONBLOCK | O_NOFOLLOW and
// reads regular files only: anything else counts as no pid file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "TempStore.h"
#include "kova/klib_file.h"

namespace kova::test {
namespace {

// The result of KLIBCReadPidFile(path) in a child; -2 when it did not return
// within 5 s (the child is then killed).
int ReadPidFileInChild(const TempStore& store, const char* path) {
  pid_t pid = fork();
  if (pid == 0) {
    store.UseInProcess();
    _exit(KLIBCReadPidFile(path) < 0 ? 1 : 0);
  }
  for (int i = 0; i < 500; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -2;
}

TEST(PidFileFifoHangsTheCaller, AFifoCountsAsNoPidFile) {
  TempStore store;
  const std::string tmp = store.root() + "/tmp";
  mkdir(tmp.c_str(), 0700);
  const std::string fifo = tmp + "/domain_list.pid";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  // Planted by another user where the test can make it so.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(fifo.c_str(), 65534, 65534), 0);
  }
  EXPECT_EQ(ReadPidFileInChild(store, "/tmp/domain_list.pid"), -1);
  // A folder there is no pid file either.
  ASSERT_EQ(mkdir((tmp + "/domain_user.pid").c_str(), 0700), 0);
  EXPECT_EQ(ReadPidFileInChild(store, "/tmp/domain_user.pid"), -1);
}

}  // namespace
}  // namespace kova::test
