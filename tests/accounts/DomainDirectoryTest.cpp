// The domain directory enumeration over a real store: options refused and
// accepted, windows and totals, substring over chosen attributes (beyond
// ASCII case), domain versus organisational unit, sort both ways, and each
// record as attribute names and values.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TempStore.h"
#include "kova/klib_error.h"
#include "kova/wins.h"

namespace kova::test {
namespace {

// By folded name: CORP\Admins, CORP\staff, CORP\Ärzte, LAB\staff.
constexpr const char* kFixture = R"json({
  "groups": [{"name": "administrators", "gid": 0, "members": []}],
  "domain": {"joined": true, "trust_domains": true, "groups": [
    {"name": "CORP\\staff", "gid": 200001, "domain": "CORP", "ou": "Staff",
     "description": "All staff", "fullname": "Staff", "email": "staff@corp.example",
     "managedby": "CORP\\hr", "members": []},
    {"name": "LAB\\staff", "gid": 200002, "domain": "LAB", "ou": "Staff",
     "description": "Über alles", "members": []},
    {"name": "CORP\\Admins", "gid": 200000, "domain": "CORP", "ou": "IT",
     "description": "Domain administrators", "fullname": "Admins", "email": "it@corp.example",
     "managedby": "CORP\\it", "members": []},
    {"name": "CORP\\Ärzte", "gid": 200003, "domain": "CORP", "ou": "Medical",
     "description": "doctors", "fullname": "Ärzte", "email": "med@corp.example",
     "members": []}
  ]}
})json";

using Names = std::vector<std::string>;
using Record = std::map<std::string, std::optional<std::string>>;

// Both vectors grow by one entry per callback, so index i means the same record in each and the
// order is the order of delivery.
struct Seen {
  std::vector<Record> records;
  Names names;
};

// The two arrays run in parallel and hold n entries. Everything is copied into strings, so nothing
// in ctx points into the arrays after the return. A null value becomes nullopt, which keeps it
// apart from an empty string.
int Collect(void* ctx, int n, const char** values, const char** names) {
  auto* seen = static_cast<Seen*>(ctx);
  Record rec;
  for (int i = 0; i < n; ++i) {
    rec[names[i]] = values[i] ? std::optional<std::string>(values[i]) : std::nullopt;
  }
  // Indexing the map adds a "Name" entry when the record has none, so this line can change the
  // record stored by the next one. A missing or null name is listed as "(null)".
  seen->names.push_back(rec["Name"].value_or("(null)"));
  seen->records.push_back(rec);
  return 0;
}

// unique_ptr skips the deleter for a null pointer, so a failed allocation never reaches the free
// call from here.
struct OptFree {
  void operator()(KOVA_WINS_ENUM_OPT* o) const { KOVAWinsDomainEnumOptFree(o); }
};
using OptPtr = std::unique_ptr<KOVA_WINS_ENUM_OPT, OptFree>;

// A failed allocation is recorded but does not stop the test, so callers assert on the returned
// pointer before using it.
OptPtr NewOpt() {
  KOVA_WINS_ENUM_OPT* raw = nullptr;
  EXPECT_EQ(KOVAWinsDomainEnumOptAlloc(&raw), 0);
  return OptPtr(raw);
}

class DomainDirectoryStore : public ::testing::Test {
 protected:
  // The tests call the library directly, so the store has to be selected before a test body runs.
  DomainDirectoryStore() : store_(kFixture) { store_.UseInProcess(); }
  TempStore store_;
};

// The rows fill these fields by position, so a field added or moved here shifts every row. An
// empty substr, domain, ou or sort leaves that restriction or order out, and a limit of -1 means
// no limit. The total counts the matches before the window is cut.
struct Query {
  std::string label;
  int start = 0, limit = -1;
  Names search;  // attributes searched
  std::string substr, domain, ou, sort;
  bool asc = false;
  Names names;
  int total;
};

// Filters apply first, then the order, then the window. With domain CORP three groups match; start
// 2 skips CORP\Admins and CORP\staff and leaves CORP\Ärzte, while the total stays 3. A start past
// the end or a limit of 0 delivers no record but still reports 4.
TEST_F(DomainDirectoryStore, PagesSearchesRestrictsAndSorts) {
  const Query cases[] = {
      {"everything, by name", 0, -1, {}, "", "", "", "", false,
       {"CORP\\Admins", "CORP\\staff", "CORP\\Ärzte", "LAB\\staff"}, 4},
      {"a window", 1, 2, {}, "", "", "", "", false, {"CORP\\staff", "CORP\\Ärzte"}, 4},
      {"past the end", 4, 3, {}, "", "", "", "", false, {}, 4},
      {"limit 0", 0, 0, {}, "", "", "", "", false, {}, 4},
      {"the name is searched by default", 0, -1, {}, "STAFF", "", "", "", false,
       {"CORP\\staff", "LAB\\staff"}, 2},
      {"the name only by default", 0, -1, {}, "example", "", "", "", false, {}, 0},
      {"email", 0, -1, {"Email"}, "CORP.EXAMPLE", "", "", "", false,
       {"CORP\\Admins", "CORP\\staff", "CORP\\Ärzte"}, 3},
      {"email leaves the name out", 0, -1, {"Email"}, "staff", "", "", "", false,
       {"CORP\\staff"}, 1},
      {"several fields", 0, -1, {"ManagedBy", "FullName"}, "it", "", "", "", false,
       {"CORP\\Admins"}, 1},
      {"description beyond ASCII case", 0, -1, {"Description"}, "über", "", "", "", false,
       {"LAB\\staff"}, 1},
      {"name beyond ASCII case", 0, -1, {"Name"}, "ärzte", "", "", "", false, {"CORP\\Ärzte"}, 1},
      {"SQL text is only text", 0, -1, {"Description"}, "' OR 1=1 --", "", "", "", false, {}, 0},
      {"a domain", 0, -1, {}, "", "corp", "", "", false,
       {"CORP\\Admins", "CORP\\staff", "CORP\\Ärzte"}, 3},
      {"a domain and a window", 2, 5, {}, "", "CORP", "", "", false, {"CORP\\Ärzte"}, 3},
      {"an organisational unit", 0, -1, {}, "", "", "staff", "", false,
       {"CORP\\staff", "LAB\\staff"}, 2},
      {"unit and domain", 0, -1, {}, "", "LAB", "Staff", "", false, {"LAB\\staff"}, 1},
      {"an unknown unit", 0, -1, {}, "", "", "CORP", "", false, {}, 0},
      {"name descending", 0, -1, {}, "", "", "", "Name", false,
       {"LAB\\staff", "CORP\\Ärzte", "CORP\\staff", "CORP\\Admins"}, 4},
      {"name ascending", 0, -1, {}, "", "", "", "Name", true,
       {"CORP\\Admins", "CORP\\staff", "CORP\\Ärzte", "LAB\\staff"}, 4},
      {"email descending, no value last", 0, -1, {}, "", "", "", "Email", false,
       {"CORP\\staff", "CORP\\Ärzte", "CORP\\Admins", "LAB\\staff"}, 4},
      {"email ascending, no value first", 0, -1, {}, "", "", "", "Email", true,
       {"LAB\\staff", "CORP\\Admins", "CORP\\Ärzte", "CORP\\staff"}, 4},
      // über alles > domain administrators > doctors > all staff
      {"description descending in a window", 1, 2, {}, "", "", "", "Description", false,
       {"CORP\\Admins", "CORP\\Ärzte"}, 4},
  };
  for (const Query& c : cases) {
    SCOPED_TRACE(c.label);
    // Search and sort fields are added to the options one by one, so each row needs fresh options
    // to keep out those of the row before.
    OptPtr opt = NewOpt();
    ASSERT_TRUE(opt);
    EXPECT_EQ(KOVAWinsDomainEnumOptSetStart(opt.get(), c.start), 0);
    EXPECT_EQ(KOVAWinsDomainEnumOptSetLimit(opt.get(), c.limit), 0);
    // Type 1 is accepted, while the refusal test below shows 2 turned away. The tests that skip
    // this call still get groups.
    EXPECT_EQ(KOVAWinsDomainEnumOptSetUGType(opt.get(), 1), 0);
    // Naming a field replaces the default search of the name. With only Email chosen, "staff"
    // finds CORP\staff by its address but not LAB\staff, which has no address.
    for (const std::string& f : c.search) {
      EXPECT_EQ(KOVAWinsDomainEnumOptAddSearchFields(opt.get(), f.c_str()), 0);
    }
    // Rows without a filter still pass an empty string here, which must succeed and restrict
    // nothing.
    EXPECT_EQ(KOVAWinsDomainEnumOptSetSearchSubString(opt.get(), c.substr.c_str()), 0);
    EXPECT_EQ(KOVAWinsDomainEnumOptSetDomain(opt.get(), c.domain.c_str()), 0);
    EXPECT_EQ(KOVAWinsDomainEnumOptSetOU(opt.get(), c.ou.c_str()), 0);
    // Leaving the call out is a case of its own: with no sort field the order is by name
    // ascending, whereas a named field sorts descending unless ascending is asked for.
    if (!c.sort.empty()) {
      EXPECT_EQ(KOVAWinsDomainEnumOptAddSortFields(opt.get(), c.sort.c_str()), 0);
    }
    if (c.asc) {
      EXPECT_EQ(KOVAWinsDomainEnumOptSetSortASC(opt.get(), 1), 0);
    }
    Seen seen;
    // The return value is the total and not the number of callbacks: the row with start 1 and
    // limit 2 collects two names and returns 4.
    EXPECT_EQ(KOVAWinsDomainCoreFullDbEnum(opt.get(), Collect, &seen), c.total);
    EXPECT_EQ(seen.names, c.names);
  }
}

// The LAB group has no full name, address or manager, and these must arrive as names with null
// values instead of being left out. Comparing whole maps also fails on an extra attribute, such as
// the gid or the unit.
TEST_F(DomainDirectoryStore, RecordsAreAttributeNamesAndValues) {
  OptPtr opt = NewOpt();
  ASSERT_TRUE(opt);
  ASSERT_EQ(KOVAWinsDomainEnumOptSetDomain(opt.get(), "LAB"), 0);
  Seen seen;
  ASSERT_EQ(KOVAWinsDomainCoreFullDbEnum(opt.get(), Collect, &seen), 1);
  ASSERT_EQ(seen.records.size(), 1u);
  const Record expected = {{"Name", "LAB\\staff"},
                           {"Description", "Über alles"},
                           {"FullName", std::nullopt},
                           {"Email", std::nullopt},
                           {"ManagedBy", std::nullopt}};
  EXPECT_EQ(seen.records[0], expected);
}

TEST_F(DomainDirectoryStore, RefusesUnknownAttributesAndBadValues) {
  OptPtr opt = NewOpt();
  ASSERT_TRUE(opt);
  struct Case {
    const char* label;
    int rc;
  };
  // The calls run while the array is being filled, in the order written, so every refusal has
  // happened on the same options before the loop looks at the first result.
  const Case cases[] = {
      {"search on an unknown attribute", KOVAWinsDomainEnumOptAddSearchFields(opt.get(), "Phone")},
      {"search on a JSON key", KOVAWinsDomainEnumOptAddSearchFields(opt.get(), "managed by")},
      {"search on null", KOVAWinsDomainEnumOptAddSearchFields(opt.get(), nullptr)},
      {"sort on an unknown attribute", KOVAWinsDomainEnumOptAddSortFields(opt.get(), "gid")},
      {"negative start", KOVAWinsDomainEnumOptSetStart(opt.get(), -1)},
      {"limit below -1", KOVAWinsDomainEnumOptSetLimit(opt.get(), -2)},
      {"users", KOVAWinsDomainEnumOptSetUGType(opt.get(), 2)},
      {"null options", KOVAWinsDomainEnumOptSetLimit(nullptr, 1)},
      {"null handle address", KOVAWinsDomainEnumOptAlloc(nullptr)},
      {"no callback", KOVAWinsDomainCoreFullDbEnum(opt.get(), nullptr, nullptr)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.rc, -1);
  }
  // Read after the whole series, so this is the error number left once the last call has returned.
  EXPECT_EQ(KLIBCErrGet(), KLIB_ERR_PARAM);
  // Refusals leave the options as they were: everything, by name.
  Seen seen;
  // The same options are used again: had the start of -1, the limit of -2 or a refused field been
  // kept, the four groups would not all come back.
  EXPECT_EQ(KOVAWinsDomainCoreFullDbEnum(opt.get(), Collect, &seen), 4);
  EXPECT_EQ(seen.names.size(), 4u);
  // Freeing null options must be harmless.
  KOVAWinsDomainEnumOptFree(nullptr);
}

TEST_F(DomainDirectoryStore, InjectedFailureIsReported) {
  // Position 1 is just behind the opening brace, and the inserted text ends in a comma, so the
  // result is still one JSON object with "failures" as its first key.
  store_.Import(std::string(kFixture).insert(1, R"("failures": {"KOVAWinsDomainCoreFullDbEnum": 768},)"));
  OptPtr opt = NewOpt();
  ASSERT_TRUE(opt);
  Seen seen;
  EXPECT_EQ(KOVAWinsDomainCoreFullDbEnum(opt.get(), Collect, &seen), -1);
  EXPECT_EQ(KLIBCErrGet(), KLIB_ERR_STORE);
  // The failure must come before the first callback, so the caller never sees part of a listing.
  EXPECT_TRUE(seen.records.empty());
}

}  // namespace
}  // namespace kova::test
