// Fault: on PostgreSQL the directory search and sort folded descriptions,
// full names, e-mails and managers with the server's lower case, not the
// library's fold, so a store found and ordered otherwise than on SQLite
// wherever the two differ: "ß" and "ẞ" fold to "ss", a final sigma to a plain
// one, the "ﬁ" ligature to "fi", a decomposed accent to the composed letter.
// The library now writes the folds itself, and every engine reads them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempStore.h"
#include "kova/klib_string.h"
#include "kova/wins.h"

namespace kova::test {
namespace {

constexpr const char* kFixture = R"json({
  "groups": [{"name": "administrators", "gid": 0, "members": []}],
  "domain": {"joined": true, "groups": [
    {"name": "CORP\\a", "gid": 300001, "domain": "CORP", "description": "Straße",
     "fullname": "ΟΔΟΣ", "email": "ﬁnance@corp.example", "managedby": "CORP\\Cafe\u0301",
     "members": []},
    {"name": "CORP\\b", "gid": 300002, "domain": "CORP", "description": "STRASSE",
     "fullname": "Odos", "email": "office@corp.example", "managedby": "CORP\\ıpek",
     "members": []},
    {"name": "CORP\\c", "gid": 300003, "domain": "CORP", "description": "Strast",
     "members": []}
  ]}
})json";

using Names = std::vector<std::string>;

// The names of the whole page, searched in `field` (unless "") or sorted by
// `sort` (unless ""); the total goes to *total.
Names Page(const std::string& field, const std::string& substr, const std::string& sort,
           bool ascending, int* total) {
  KOVA_WINS_ENUM_OPT* opt = nullptr;
  EXPECT_EQ(KOVAWinsDomainEnumOptAlloc(&opt), 0);
  if (!field.empty()) {
    EXPECT_EQ(KOVAWinsDomainEnumOptAddSearchFields(opt, field.c_str()), 0);
  }
  EXPECT_EQ(KOVAWinsDomainEnumOptSetSearchSubString(opt, substr.c_str()), 0);
  if (!sort.empty()) {
    EXPECT_EQ(KOVAWinsDomainEnumOptAddSortFields(opt, sort.c_str()), 0);
  }
  EXPECT_EQ(KOVAWinsDomainEnumOptSetSortASC(opt, ascending ? 1 : 0), 0);
  Names names;
  *total = KOVAWinsDomainCoreFullDbEnum(
      opt,
      [](void* ctx, int n, const char** values, const char** attrs) {
        for (int i = 0; i < n; ++i)
          if (std::string(attrs[i]) == "Name") static_cast<Names*>(ctx)->push_back(values[i]);
        return 0;
      },
      &names);
  KOVAWinsDomainEnumOptFree(opt);
  return names;
}

TEST(DirectorySearchFoldsByLowerCaseOnServer, SearchAndSortGoByTheLibrarysFold) {
  // What the library's fold makes equal, and what it keeps apart.
  EXPECT_EQ(KLIBCUnicodeUTF8StrCaseCmp("Straße", "STRASSE"), 0);
  EXPECT_EQ(KLIBCUnicodeUTF8StrCaseCmp("STRAẞE", "strasse"), 0);
  EXPECT_EQ(KLIBCUnicodeUTF8StrCaseCmp("ΟΔΟΣ", "οδος"), 0);
  EXPECT_EQ(KLIBCUnicodeUTF8StrCaseCmp("ﬁnance", "FINANCE"), 0);
  EXPECT_EQ(KLIBCUnicodeUTF8StrCaseCmp("Cafe\u0301", "CAFÉ"), 0);
  EXPECT_NE(KLIBCUnicodeUTF8StrCaseCmp("ıpek", "IPEK"), 0);

  TempStore store(kFixture);
  store.UseInProcess();
  const struct {
    const char* what;
    std::string field, substr, sort;
    bool ascending;
    Names names;
  } cases[] = {
      {"sharp s found by double s", "Description", "STRASSE", "", false, {"CORP\\a", "CORP\\b"}},
      {"double s found by sharp s", "Description", "straße", "", false, {"CORP\\a", "CORP\\b"}},
      {"capital sharp s", "Description", "STRAẞE", "", false, {"CORP\\a", "CORP\\b"}},
      {"final sigma", "FullName", "οδος", "", false, {"CORP\\a"}},
      {"a ligature", "Email", "FIN", "", false, {"CORP\\a"}},
      {"a decomposed accent", "ManagedBy", "CAFÉ", "", false, {"CORP\\a"}},
      {"dotless i is not i", "ManagedBy", "IPEK", "", false, {}},
      {"dotless i", "ManagedBy", "ıPEK", "", false, {"CORP\\b"}},
      // strasse = strasse < strast; the name breaks the tie.
      {"sorted by the fold, ascending", "", "", "Description", true,
       {"CORP\\a", "CORP\\b", "CORP\\c"}},
      {"sorted by the fold, descending", "", "", "Description", false,
       {"CORP\\c", "CORP\\b", "CORP\\a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int total = -1;
    EXPECT_EQ(Page(c.field, c.substr, c.sort, c.ascending, &total), c.names);
    EXPECT_EQ(total, static_cast<int>(c.names.size()));
  }
}

// A merged import writes the folds of the rows it adds as well.
TEST(DirectorySearchFoldsByLowerCaseOnServer, AMergedImportWritesTheFolds) {
  TempStore store(kFixture);
  CliResult r = RunCli({"--store", store.store_path(), "--root", store.root(), "import",
                        "--merge", "-"},
                       R"json({"domain": {"groups": [{"name": "CORP\\d", "gid": 300004,
                           "description": "Fußweg", "members": []}]}})json");
  ASSERT_EQ(r.status, 0) << r.err;
  store.UseInProcess();
  int total = -1;
  EXPECT_EQ(Page("Description", "FUSSWEG", "", false, &total), Names{"CORP\\d"});
  EXPECT_EQ(total, 1);
}

}  // namespace
}  // namespace kova::test
