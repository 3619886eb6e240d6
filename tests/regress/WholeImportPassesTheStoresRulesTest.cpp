// A whole-store import (`import --force FILE`) renamed a built-in group and
// passed "maxgroups", which `import --merge` refuses. Both modes now judge
// the two rules alike: a refusal names its place and writes nothing; a store
// replaced by its own export is taken as it is.
#include <gtest/gtest.h>

#include <string>

#include "TempStore.h"

namespace kova::test {
namespace {

std::string Groups(int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += ", {\"name\": \"g" + std::to_string(i) + "\", \"gid\": " + std::to_string(2000 + i) + "}";
  return out;
}

struct Refused {
  const char* name;
  std::string json;
  std::string line;
};

class WholeImportPassesTheStoresRules : public ::testing::TestWithParam<Refused> {};

TEST_P(WholeImportPassesTheStoresRules, NowRefusedWithNothingWritten) {
  TempStore store;
  const Json::Value before = store.Export();
  CliResult r = RunCli(
      {"--store", store.store_path(), "--root", store.root(), "import", "--force", "-"},
      GetParam().json);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "kova-accounts: " + GetParam().line + "\n");
  EXPECT_EQ(store.Export(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, WholeImportPassesTheStoresRules,
    ::testing::Values(
        Refused{"RenamedBuiltIn",
                R"({"groups": [{"name": "Administrators", "gid": 0}, {"name": "everyone", "gid": 100},
                               {"name": "users", "gid": 101}]})",
                "groups[0].name: the built-in group \"administrators\" keeps its name"},
        Refused{"TheFilesOwnLimit",
                R"({"config": {"maxgroups": "4"}, "groups": [{"name": "administrators", "gid": 0})" +
                    Groups(4) + "]}",
                "groups: the import would make 5 local groups, more than \"maxgroups\" allows (4)"},
        Refused{"TheDefaultLimit",
                R"({"groups": [{"name": "administrators", "gid": 0})" + Groups(128) + "]}",
                "groups: the import would make 129 local groups, more than \"maxgroups\" allows "
                "(128)"}),
    [](const auto& info) { return info.param.name; });

// A store already past a lowered limit may still be replaced by its own
// export: that adds no group.
TEST(WholeImportPassesTheStoresRulesAlone, AStoreOverItsLimitTakesItsOwnExport) {
  TempStore store(R"({"config": {"maxgroups": "10"}, "groups": [{"name": "administrators", "gid": 0})" +
                  Groups(5) + "]}");
  ASSERT_EQ(
      RunCli({"--store", store.store_path(), "--root", store.root(), "config", "set", "maxgroups", "2"})
          .status,
      0);
  const Json::Value before = store.Export();
  store.Import(before.toStyledString());
  EXPECT_EQ(store.Export(), before);
}

}  // namespace
}  // namespace kova::test
