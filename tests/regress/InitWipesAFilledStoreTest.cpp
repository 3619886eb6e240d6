// `init` on a filled store wiped it without asking, and so did `import`.
// Over a store holding more than the built-in content both now refuse
// (exit 2, naming --force) and change nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempStore.h"

namespace kova::test {
namespace {

TEST(InitWipesAFilledStore, InitAndImportAskForForceOverAStoreInUse) {
  TempStore fresh;  // init content only: no --force needed
  EXPECT_EQ(RunCli({"--store", fresh.store_path(), "--root", fresh.root(), "init"}).status, 0);
  EXPECT_EQ(RunCli({"--store", fresh.store_path(), "--root", fresh.root(), "import", "-"},
                   kInitFixture).status,
            0);

  TempStore used(R"json({"users": [{"name": "admin", "uid": 0}, {"name": "ann", "uid": 1000}]})json");
  const Json::Value before = used.Export();
  for (const std::vector<std::string>& command :
       std::vector<std::vector<std::string>>{{"init"}, {"import", "-"}}) {
    SCOPED_TRACE(command[0]);
    std::vector<std::string> args = {"--store", used.store_path(), "--root", used.root()};
    args.insert(args.end(), command.begin(), command.end());
    CliResult r = RunCli(args, "{}");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(command[0] + " --force"), std::string::npos) << r.err;
    EXPECT_EQ(used.Export(), before);
  }
  CliResult r = RunCli({"--store", used.store_path(), "--root", used.root(), "init", "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(used.Export()["users"].size(), 2u);  // admin and guest
}

}  // namespace
}  // namespace kova::test
