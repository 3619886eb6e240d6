// What the library keeps between calls (the "failures" table, a record's
// member rows) is used again only while nobody changed the store: a change
// committed through another connection or process shows at the next call,
// on either engine, and a change rolled back leaves what is kept valid.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "StoreView.h"
#include "TempStore.h"
#include "kova/account.h"
#include "kova/klib_error.h"

namespace kova::test {
namespace {

constexpr const char* kFixture = R"json({
  "users": [{"name": "admin", "uid": 0, "enabled": true}, {"name": "ann", "uid": 1000}],
  "groups": [{"name": "administrators", "gid": 0, "members": ["admin"]},
             {"name": "staff", "gid": 1000, "members": ["ann"]}],
  "failures": {"KOVAGroupDescGet": 768}
})json";

// 0 when KOVAGroupGet("staff") works, else the error it sets.
int GetStaff() {
  GroupRecord* rec = nullptr;
  if (KOVAGroupGet("staff", &rec) == 0) {
    KOVAGroupFree(rec);
    return 0;
  }
  return KLIBCErrGet();
}

TEST(StoreChange, TheNextCallSeesWhatOthersCommitted) {
  struct Case {
    const char* what;
    const char* sql;  // run on another connection
    int get_staff;    // KOVAGroupGet's outcome afterwards
  } cases[] = {
      {"a failure added", "INSERT INTO failures(name, number) VALUES ('KOVAGroupGet', 1024)", 1024},
      {"a failure changed", "UPDATE failures SET name = 'KOVAGroupGet', number = 4660", 4660},
      {"a rolled-back failure",
       "BEGIN; INSERT INTO failures(name, number) VALUES ('KOVAGroupGet', 1024); ROLLBACK", 0},
      {"an unrelated table written", "INSERT INTO reloads(type) VALUES (8)", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempStore store(kFixture);
    store.UseInProcess();
    // Kept by this thread: the failures, read once nothing changes.
    ASSERT_EQ(GetStaff(), 0);
    ASSERT_EQ(GetStaff(), 0);
    StoreView other(store.store_path());
    ASSERT_EQ(other.Exec(c.sql), "");
    EXPECT_EQ(GetStaff(), c.get_staff);
    // And the failures lifted again from outside show as well.
    ASSERT_EQ(other.Exec("DELETE FROM failures"), "");
    EXPECT_EQ(GetStaff(), 0);
  }
}

// A description asked for right after the group's record was read comes
// from that read while nothing changed, and from the store once anything
// did, through another connection or this one.
TEST(StoreChange, ADescriptionAfterARecordFollowsTheStore) {
  TempStore store(R"json({"groups": [{"name": "staff", "gid": 1000, "description": "d0"},
                                     {"name": "other", "gid": 1001}]})json");
  store.UseInProcess();
  auto description = [] {
    char* desc = nullptr;
    if (KOVAGroupDescGet("STAFF", &desc, nullptr) < 0) return "error " + std::to_string(KLIBCErrGet());
    std::string text = desc;
    free(desc);
    return text;
  };
  ASSERT_EQ(GetStaff(), 0);
  EXPECT_EQ(description(), "d0");
  ASSERT_EQ(GetStaff(), 0);
  StoreView other(store.store_path());
  ASSERT_EQ(other.Exec("UPDATE groups SET description = 'd1' WHERE fold = 'staff'"), "");
  EXPECT_EQ(description(), "d1");
  ASSERT_EQ(GetStaff(), 0);
  ASSERT_EQ(KOVALocalAccountGroupDescSet("staff", "d2"), 0);
  EXPECT_EQ(description(), "d2");
  // Another group's description is its own.
  ASSERT_EQ(GetStaff(), 0);
  char* desc = nullptr;
  ASSERT_EQ(KOVAGroupDescGet("other", &desc, nullptr), 0);
  EXPECT_STREQ(desc, "");
  free(desc);
}

// Another process: the tool's own writes.
TEST(StoreChange, TheNextCallSeesWhatTheToolWrote) {
  TempStore store(kFixture);
  store.UseInProcess();
  ASSERT_EQ(GetStaff(), 0);
  CliResult r = RunCli({"--store", store.store_path(), "--root", store.root(), "import", "--merge",
                        "-"},
                       R"json({"failures": {"KOVAGroupGet": 1024}})json");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(GetStaff(), 1024);
}

}  // namespace
}  // namespace kova::test
