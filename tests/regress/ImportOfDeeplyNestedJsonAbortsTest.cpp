// Fault: `kova-accounts import` of JSON nested 1,001 levels deep died of an
// uncaught Json::RuntimeError (exit status 134). It is now refused like any
// other bad input: one line naming the problem, exit status 2, store untouched.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "TempStore.h"

namespace kova::test {
namespace {

TEST(ImportOfDeeplyNestedJsonAborts, IsRefusedWithOneLine) {
  TempStore store;
  const std::string before = store.Export().toStyledString();
  const std::string deep = "{\"config\": " + std::string(1001, '[') + std::string(1001, ']') + "}";
  const std::string file = store.dir().Join("deep.json");
  std::ofstream(file) << deep;
  for (const std::string& source : {file, std::string("-")}) {
    SCOPED_TRACE(source);
    CliResult r = RunCli({"--store", store.store_path(), "--root", store.root(), "import", source},
                         deep);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err, "kova-accounts: not valid JSON: nested deeper than 1000 levels\n");
  }
  EXPECT_EQ(store.Export().toStyledString(), before);
}

}  // namespace
}  // namespace kova::test
