// Fault: the library filled name lists through its exported KLIBCSzListPush,
// so "failures" aimed at outside callers of it also broke KLIBUserEnum,
// KLIBUserEnumBySubstr and KOVAGroupDomainAdminListGet. The library now
// pushes through its own list work, which no injected failure reaches.
#include <gtest/gtest.h>

#include "TempStore.h"
#include "kova/account.h"
#include "kova/klib_error.h"
#include "kova/klib_szlist.h"

namespace kova::test {
namespace {

TEST(InjectedListPush, SparesTheLibrarysOwnLists) {
  TempStore store(R"json({
    "users": [{"name": "admin", "uid": 0}, {"name": "ann", "uid": 1000}, {"name": "bob", "uid": 1001}],
    "domain": {"joined": true, "groups": [{"name": "CORP\\a", "gid": 2000}],
               "admins": {"groups": ["CORP\\a"], "users": ["CORP\\erin"]}},
    "failures": {"KLIBCSzListPush": 768}
  })json");
  store.UseInProcess();
  KLIBSZLIST* users = KLIBCSzListAlloc(4);
  KLIBSZLIST* groups = KLIBCSzListAlloc(4);
  ASSERT_NE(users, nullptr);
  ASSERT_NE(groups, nullptr);
  // Outside callers are hit...
  EXPECT_EQ(KLIBCSzListPush(&users, "x"), -1);
  EXPECT_EQ(KLIBCErrGet(), 768);
  // ...the library's own lists are not.
  EXPECT_EQ(KLIBUserEnum(&users, AUTH_TYPE_LOCAL, 0), 3);
  EXPECT_EQ(KLIBUserEnumBySubstr(&users, AUTH_TYPE_LOCAL, 0, "b", 1), 1);
  EXPECT_EQ(users->count, 4);
  EXPECT_EQ(KOVAGroupDomainAdminListGet(&groups, &users), 0);
  EXPECT_EQ(groups->count, 1);
  EXPECT_EQ(users->count, 5);
  KLIBCSzListFree(users);
  KLIBCSzListFree(groups);
}

}  // namespace
}  // namespace kova::test
