// Fault: `kova-accounts import DIR` died of an uncaught stream exception when
// its first read failed on the folder. It is now refused: one line naming the
// folder, exit status 2, store untouched (and none made).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "TempStore.h"

namespace kova::test {
namespace {

TEST(ImportOfAFolderAborts, IsRefusedWithOneLine) {
  TempStore store;
  const std::string before = store.Export().toStyledString();
  const std::string folder = store.dir().Join("input");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  CliResult r = RunCli({"--store", store.store_path(), "--root", store.root(), "import", folder});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.err, "kova-accounts: cannot read " + folder + ": it is a folder, not a file\n");
  EXPECT_EQ(store.Export().toStyledString(), before);

  const std::string fresh = store.dir().Join("fresh.db");
  r = RunCli({"--store", fresh, "--root", store.root(), "import", folder});
  EXPECT_EQ(r.status, 2) << r.err;
  struct stat st;
  EXPECT_NE(stat(fresh.c_str(), &st), 0) << "a refused import made a store";
}

}  // namespace
}  // namespace kova::test
