// Valid local administrators: enabled local users listed (by fold) in
// "administrators"; none is a failure with the error state set.
#include <gtest/gtest.h>

#include "TempStore.h"
#include "kova/account.h"
#include "kova/klib_error.h"

namespace kova::test {
namespace {

// Checks which local users count as valid administrators, asking both by name and for the total.
// The fixture mixes members that qualify with a disabled one, one that is no user, a repeated one
// and a user outside the group. Each test loads its own store and calls UseInProcess before the
// exported functions.
constexpr const char* kFixture = R"json({
  "users": [{"name": "admin", "uid": 0, "enabled": true},
            {"name": "Ann", "uid": 1000, "enabled": true},
            {"name": "off", "uid": 1001, "enabled": false},
            {"name": "Ève", "uid": 1002, "enabled": true},
            {"name": "plain", "uid": 1003, "enabled": true}],
  "groups": [
    {"name": "administrators", "gid": 0,
     "members": ["ADMIN", "ann", "off", "ghost", "ÈVE", "admin"]},
    {"name": "staff", "gid": 1000, "members": ["plain"]}
  ]
})json";

TEST(ValidAdmin, EnabledUsersListedByFold) {
  TempStore store(kFixture);
  store.UseInProcess();
  struct Case {
    const char* name;
    int valid;
  } cases[] = {{"admin", 1}, {"ADMIN", 1}, {"ann", 1}, {"ève", 1},
               {"off", 0},   {"ghost", 0}, {"plain", 0}};
  // Of the members, admin, Ann and Ève qualify, which gives the total of 3 below; "plain" is
  // enabled but only in "staff".
  for (const Case& c : cases) EXPECT_EQ(KOVAGroupIsValidLocalAdmin(c.name), c.valid) << c.name;
  EXPECT_EQ(KOVAGroupIsValidLocalAdmin(nullptr), 0);
  // "admin" is listed twice but counts once.
  EXPECT_EQ(KOVAGroupTotalValidLocalAdmin(), 3);
}

TEST(ValidAdmin, NoneIsZeroWithTheErrorStateSet) {
  TempStore store(R"json({
    "users": [{"name": "admin", "uid": 0, "enabled": false}],
    "groups": [{"name": "administrators", "gid": 0, "members": ["admin"]}]
  })json");
  store.UseInProcess();
  // Clears the error state first, so the code read below must have been set by the count.
  KLIBCErrSet(KLIB_ERR_NONE, "", 0);
  EXPECT_EQ(KOVAGroupTotalValidLocalAdmin(), 0);
  // Read before the next call, which could change the error state.
  EXPECT_EQ(KLIBCErrGet(), KLIB_ERR_NOT_FOUND);
  EXPECT_EQ(KOVAGroupIsValidLocalAdmin("admin"), 0);
}

}  // namespace
}  // namespace kova::test
