// Fixed system paths live under the store's root: MapPath refusals and
// folder creation, KLIBCFileExist, and pid files naming live or dead
// processes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "TempStore.h"
#include "kova/accounts/Setup.h"
#include "kova/klib_error.h"
#include "kova/klib_file.h"

namespace kova::test {
namespace {

// Runs the library's path functions against a temporary store, so that fixed paths such as
// /tmp/grouplock land under its root and not in the machine's own folders. Each test gets a fresh
// TempStore, put to use in SetUp before the test body calls the library. Write places files
// through MapPath, the mapping the functions under test are expected to apply.
class MappedFiles : public ::testing::Test {
 protected:
  void SetUp() override { store_.UseInProcess(); }
  void Write(const std::string& path, const std::string& text) {
    // MapPath also makes the parent folder, which ofstream would not do.
    std::string mapped = kova::accounts::MapPath(path.c_str());
    ASSERT_FALSE(mapped.empty());
    // The temporary stream closes at the end of this statement, so the text is in place before the
    // next library call; opening it drops what an earlier case wrote.
    std::ofstream(mapped) << text;
  }
  TempStore store_;
};

TEST_F(MappedFiles, MapPathStaysUnderTheRoot) {
  EXPECT_EQ(kova::accounts::MapPath("/tmp/grouplock"), store_.root() + "/tmp/grouplock");
  struct stat st;
  ASSERT_EQ(stat((store_.root() + "/tmp").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(kova::accounts::MapPath("/usr/kova/etc/private/ldap_group"),
            store_.root() + "/usr/kova/etc/private/ldap_group");
  ASSERT_EQ(stat((store_.root() + "/usr/kova/etc/private").c_str(), &st), 0);
  // "/tmp/.." would still resolve to the root itself, yet it is refused like the paths that climb
  // out.
  for (const char* bad : {"tmp/grouplock", "", "../etc/passwd", "/tmp/../../etc/passwd",
                          "/tmp/..", "/.."}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(kova::accounts::MapPath(bad), "");
  }
  EXPECT_EQ(kova::accounts::MapPath(nullptr), "");
  // A missing file answers 0 as well; the error number marks this one as a refused path.
  EXPECT_EQ(KLIBCFileExist("relative"), 0);
  EXPECT_EQ(KLIBCErrGet(), KLIB_ERR_PARAM);
}

TEST_F(MappedFiles, FileExistLooksUnderTheRoot) {
  EXPECT_EQ(KLIBCFileExist("/tmp/domain_updating"), 0);
  Write("/tmp/domain_updating", "");
  EXPECT_NE(KLIBCFileExist("/tmp/domain_updating"), 0);
}

TEST_F(MappedFiles, PidFileCountsOnlyForALiveProcess) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  // Until it is reaped, an exited child stays a zombie whose number kill() still finds.
  ASSERT_EQ(waitpid(child, nullptr, 0), child);  // now surely dead

  struct Case {
    std::string text;
    int expected;  // -1: refused
  } cases[] = {{std::to_string(getpid()) + "\n", getpid()},
               {"  " + std::to_string(getpid()), getpid()},
               {"1", 1},  // init lives (EPERM counts as alive)
               {std::to_string(child), -1},
               {"", -1},
               {"abc", -1},
               {"12x", -1},
               {"-5", -1},
               {"0", -1},
               {"99999999999", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Write("/tmp/domain_list.pid", c.text);
    int pid = KLIBCReadPidFile("/tmp/domain_list.pid");
    // Any negative result counts as a refusal. "0" and "-5" are well-formed numbers, but to kill()
    // they mean process groups, not one process.
    if (c.expected < 0)
      EXPECT_LT(pid, 0);
    else
      EXPECT_EQ(pid, c.expected);
  }
  EXPECT_LT(KLIBCReadPidFile("/tmp/domain_user.pid"), 0);  // missing
  EXPECT_LT(KLIBCReadPidFile("tmp/domain_list.pid"), 0);
}

}  // namespace
}  // namespace kova::test
