// What the host sees of the built module: its dynamic symbols and its table.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>

#include "DynamicSymbols.h"
#include "kova/webapi.h"

namespace kova::test {
namespace {

const char kModule[] = KOVA_BUILD_DIR "/modules/KOVA.Core.Group.so";
const char kEntrySymbol[] = "_Z27GroupValidLocalAdminList_v1PN4KOVA10APIRequestEPNS_11APIResponseE";

TEST(ModuleSymbols, ExportsExactlyTheFourNames) {
  std::map<std::string, char> symbols = DefinedDynamicSymbols(kModule);
  std::set<std::string> names;
  for (const auto& [name, type] : symbols) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"GetAPITable", "gTable", "arDomainMapping",
                                          kEntrySymbol}));
  EXPECT_EQ(symbols["GetAPITable"], 'T');
  EXPECT_EQ(symbols[kEntrySymbol], 'T');
}

struct CloseLibrary {
  void operator()(void* handle) const { dlclose(handle); }
};

TEST(ModuleSymbols, TableHasFifteenRowsThenTheZeroRow) {
  std::unique_ptr<void, CloseLibrary> module(dlopen(kModule, RTLD_NOW | RTLD_LOCAL));
  ASSERT_NE(module, nullptr) << dlerror();
  auto get_table = reinterpret_cast<GetAPITableFunc>(dlsym(module.get(), "GetAPITable"));
  ASSERT_NE(get_table, nullptr);
  const APIMethodEntry* table = get_table();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(get_table(), table);
  EXPECT_EQ(dlsym(module.get(), "gTable"), static_cast<const void*>(table));

  using Row = std::tuple<std::string, int, std::string>;
  const std::set<Row> expected = {
      {"KOVA.Core.Group", 1, "list"},
      {"KOVA.Core.Group", 1, "get"},
      {"KOVA.Core.Group", 1, "set"},
      {"KOVA.Core.Group", 1, "delete"},
      {"KOVA.Core.Group", 1, "create"},
      {"KOVA.Core.Group", 1, "admin_check"},
      {"KOVA.Core.Group.Member", 1, "list"},
      {"KOVA.Core.Group.Member", 1, "add"},
      {"KOVA.Core.Group.Member", 1, "remove"},
      {"KOVA.Core.Group.Member", 1, "admin_check"},
      {"KOVA.Core.Group.ValidLocalAdmin", 1, "list"},
      {"KOVA.Core.Group.ExtraAdmin", 1, "get"},
      {"KOVA.Core.Group.ExtraAdmin", 1, "set"},
      {"KOVA.Core.Group.ExtraAdmin", 1, "add"},
      {"KOVA.Core.Group.ExtraAdmin", 1, "delete"},
  };
  std::set<Row> rows;
  std::set<APIEntryFunc> functions;
  int count = 0;
  // Bounded, so a table without its end row fails instead of running off.
  for (; count < 64 && table[count].api != nullptr; ++count) {
    const APIMethodEntry& row = table[count];
    SCOPED_TRACE(count);
    ASSERT_NE(row.method, nullptr);
    ASSERT_NE(row.func, nullptr);
    EXPECT_EQ(row.version, 1);
    EXPECT_TRUE(rows.emplace(row.api, row.version, row.method).second) << "repeated row";
    functions.insert(row.func);
  }
  EXPECT_EQ(count, 15);
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(functions.size(), 15u);  // every row has its own entry function
  const APIMethodEntry& end = table[count];
  EXPECT_EQ(end.api, nullptr);
  EXPECT_EQ(end.version, 0);
  EXPECT_EQ(end.method, nullptr);
  EXPECT_EQ(end.func, nullptr);

  void* entry = dlsym(module.get(), kEntrySymbol);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(table[10].func), entry);
  EXPECT_STREQ(table[10].api, "KOVA.Core.Group.ValidLocalAdmin");
}

}  // namespace
}  // namespace kova::test
