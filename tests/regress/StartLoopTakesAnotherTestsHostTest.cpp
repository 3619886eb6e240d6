// Fault: start loops of tests waited for /healthz alone, which needs no
// token, so a start on a port that another test's host took meanwhile took
// that host for its own and the test ran against the wrong store. A start
// now counts as ours only when a call with its own token is not refused.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>

#include "Host.h"
#include "Process.h"
#include "TempStore.h"

namespace kova::test {
namespace {

TEST(StartLoopTakesAnotherTestsHost, OnlyOurTokenMakesTheAnswerOurs) {
  TempStore store;
  Host other(store);
  const std::string mine = store.dir().Join("my-token");
  { std::ofstream(mine) << std::string(kTokenSize, 'b') << "\n"; }
  EXPECT_EQ(ProbeHost(other.port(), mine), PortAnswer::kForeign);
  EXPECT_EQ(ProbeHost(other.port(), other.token_file()), PortAnswer::kOurs);

  // A start loop whose own program has not answered yet does not take the
  // other host: here the program never listens at all.
  const pid_t sleeper = Spawn({"/bin/sleep", "30"}, store.dir().Join("sleep.err"));
  ASSERT_GT(sleeper, 0);
  int status = 0;
  EXPECT_EQ(WaitStarted(sleeper, other.port(), mine, std::chrono::seconds(5), &status),
            Start::kForeign);
  kill(sleeper, SIGKILL);
  EXPECT_TRUE(WaitFor(sleeper, std::chrono::seconds(5), &status));
}

}  // namespace
}  // namespace kova::test
