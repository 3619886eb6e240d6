// A mistyped --store made a new empty store and served it. A store that does
// not exist is refused (exit 2, saying how to make one) and nothing is made.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "TempDir.h"

namespace kova::test {
namespace {

const std::string kHost = KOVA_BUILD_DIR "/bin/kova-webapi-host";
const std::string kModule = KOVA_BUILD_DIR "/modules/KOVA.Core.Group.so";

TEST(MistypedStoreServesAnEmptyStore, AMissingStoreIsRefusedAndNotMade) {
  TempDir dir;
  const std::string store = dir.Join("typo.db");
  const std::string err = dir.Join("err");
  pid_t pid = fork();
  if (pid == 0) {
    freopen(err.c_str(), "w", stderr);
    execl(kHost.c_str(), kHost.c_str(), "--module", kModule.c_str(), "--store", store.c_str(),
          "--root", dir.Join("root").c_str(), "--token-file", dir.Join("token").c_str(),
          "--listen", "127.0.0.1:1", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  FILE* f = fopen(err.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[1024] = "";
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  fclose(f);
  EXPECT_EQ(std::string(line), "kova-webapi-host: no store at " + store +
                                   "; make one with `kova-accounts --store " + store + " init`\n");
  struct stat st;
  EXPECT_NE(stat(store.c_str(), &st), 0);  // nothing was made
}

}  // namespace
}  // namespace kova::test
