// "KOVA.Core.Group.Member" "remove" through the built host over HTTP: users
// by name, number and both; the protected administrators; the last valid
// administrator (3210); refused groups; events, reloads and locks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Host.h"
#include "MemberKit.h"
#include "SharedHost.h"
#include "TempStore.h"

namespace kova::test::members {
namespace {

// Valid local administrators: ann and dora (admin, KovalineCMS and carl are
// disabled, so not valid).
constexpr const char* kFixture = R"json({
  "users": [
    {"name": "admin", "uid": 0, "enabled": false},
    {"name": "KovalineCMS", "uid": 999, "enabled": false},
    {"name": "ann", "uid": 1001},
    {"name": "bob", "uid": 1002},
    {"name": "carl", "uid": 1003, "enabled": false},
    {"name": "dora", "uid": 1004},
    {"name": "eve", "uid": 1005},
    {"name": "guest", "uid": 65534}
  ],
  "groups": [
    {"name": "administrators", "gid": 0,
     "members": ["admin", "ann", "carl", "dora", "KovalineCMS"]},
    {"name": "users", "gid": 100, "members": []},
    {"name": "staff", "gid": 1001, "members": ["eve", "bob", "ghost", "admin", "KovalineCMS"]},
    {"name": "solo", "gid": 1002, "members": ["bob"]}
  ],
  "domain": {"joined": true,
             "users": [{"name": "CORP\\erin", "uid": 300000}],
             "groups": [{"name": "CORP\\staff", "gid": 400000, "members": ["CORP\\erin"]}]},
  "ldap": {"bound": true, "groups": [{"name": "team@corp", "gid": 500000, "members": []}]}
})json";

const Lines kAdmins = {"admin", "ann", "carl", "dora", "KovalineCMS"};
const Lines kStaff = {"eve", "bob", "ghost", "admin", "KovalineCMS"};

class MemberRemove : public SharedHostTest<MemberRemove> {
 public:
  static std::string Fixture() { return kFixture; }
  static std::vector<std::string> HostArgs() { return {"--lock-wait-ms", "200"}; }
  static std::string Api() { return kMemberApi; }

 protected:
  static Json::Value Remove(const std::string& params) {
    return Call("remove", ParseJson(params));
  }

};


TEST_F(MemberRemove, ByNamesNumbersAndBoth) {
  RunChangeCases(*host_, *store_, kFixture, "remove", {
      {R"({"group": "staff", "name": "Bob"})", 3200, "staff",
       {"admin", "eve", "ghost", "KovalineCMS"}, {"0x11800801 staff Bob"}},
      {R"({"gid": 1001, "uid": 1002, "name": "eve"})", 3200, "staff",
       {"admin", "ghost", "KovalineCMS"}, {"0x11800801 staff eve", "0x11800801 staff bob"}},
      // Given twice, or by name and by number: removed and logged once.
      {R"({"group": "staff", "name": ["bob", "BOB"], "uid": 1002})", 3200, "staff",
       {"admin", "eve", "ghost", "KovalineCMS"}, {"0x11800801 staff bob"}},
      // The protected accounts leave any group but "administrators".
      {R"({"group": "staff", "name": ["admin", "kovalinecms"]})", 3200, "staff",
       {"bob", "eve", "ghost"}, {"0x11800801 staff admin", "0x11800801 staff kovalinecms"}},
      {R"({"group": "solo", "uid": 1002})", 3200, "solo", {}, {"0x11800801 solo bob"}},
  });
}

TEST_F(MemberRemove, SkippedUsersLeaveTheOthersRemoved) {
  RunChangeCases(*host_, *store_, kFixture, "remove", {
      // Not a member, no such user (though listed), other kinds: skipped; the
      // list is still written back, in caseless order.
      {R"({"group": "staff", "name": ["ghost", "ann", "CORP\\erin", "x@corp", "nobody"],
           "uid": [99999, 300000]})",
       3200, "staff", {"admin", "bob", "eve", "ghost", "KovalineCMS"}, {}},
      {R"({"group": "ADMINISTRATORS", "name": ["ADMIN", "kovalinecms", "ann"], "uid": 0})", 3200,
       "administrators", {"admin", "carl", "dora", "KovalineCMS"},
       {"0x11800801 administrators ann"}},
  });
}

TEST_F(MemberRemove, NeverTheLastValidAdministrator) {
  RunChangeCases(*host_, *store_, kFixture, "remove", {
      {R"({"group": "administrators", "name": "ann"})", 3200, "administrators",
       {"admin", "carl", "dora", "KovalineCMS"}, {"0x11800801 administrators ann"}},
      // Both valid ones: refused, and nobody leaves, not even carl.
      {R"({"group": "administrators", "name": ["carl", "ann"], "uid": 1004})", 3210,
       "administrators", kAdmins, {}},
      // A member that is no valid administrator leaves at once and does not
      // count; valid administrators are logged after the others.
      {R"({"group": "administrators", "name": ["dora", "carl"]})", 3200, "administrators",
       {"admin", "ann", "KovalineCMS"},
       {"0x11800801 administrators carl", "0x11800801 administrators dora"}},
  });
  // With one valid administrator it stays; other groups still change.
  Json::Value one = ParseJson(kFixture);
  one["users"][5]["enabled"] = false;  // dora
  RunChangeCases(*host_, *store_, one.toStyledString(), "remove", {
      {R"({"group": "administrators", "name": "ann"})", 3210, "administrators", kAdmins, {}},
      {R"({"group": "administrators", "name": "dora"})", 3200, "administrators",
       {"admin", "ann", "carl", "KovalineCMS"}, {"0x11800801 administrators dora"}},
      {R"({"group": "solo", "name": "bob"})", 3200, "solo", {}, {"0x11800801 solo bob"}},
  });
  // No count at all: every removal is refused, a request without users is not.
  Json::Value none = ParseJson(kFixture);
  none["failures"]["KOVAGroupTotalValidLocalAdmin"] = 768;
  RunChangeCases(*host_, *store_, none.toStyledString(), "remove", {
      {R"({"group": "solo", "name": "bob"})", 3210, "solo", {"bob"}, {}},
      {R"({"group": "solo", "name": "nobody"})", 3210, "solo", {"bob"}, {}},
      {R"({"group": "solo", "name": []})", 3200, "solo", {"bob"}, {}},
      {R"({"group": "users", "name": "bob"})", 3216, "solo", {"bob"}, {}},
  });
}

TEST_F(MemberRemove, RefusalsChangeNothing) {
  RunChangeCases(*host_, *store_, kFixture, "remove", {
      {R"({"group": "Users", "name": "bob"})", 3216, "staff", kStaff, {}},
      {R"({"gid": 100, "uid": 1002})", 3216, "staff", kStaff, {}},
      {R"({"group": "CORP\\staff", "name": "bob"})", 3213, "staff", kStaff, {}},
      {R"({"gid": 500000, "name": "bob"})", 3213, "staff", kStaff, {}},
      {R"({"group": "nosuch", "name": "bob"})", 3205, "staff", kStaff, {}},
      {R"({"group": "nosuch"})", 3200, "staff", kStaff, {}},
      {R"({"gid": 1001, "name": [], "uid": []})", 3200, "staff", kStaff, {}},
      {R"({"uid": 1002})", 3201, "staff", kStaff, {}},
      {R"({"group": "staff", "name": {"bob": true}})", 3201, "staff", kStaff, {}},
      {R"({"group": "staff", "uid": [1002, -3]})", 3201, "staff", kStaff, {}},
  });
  Json::Value fixture = ParseJson(kFixture);
  fixture["failures"]["KOVALocalAccountGroupSet"] = 768;
  RunChangeCases(*host_, *store_, fixture.toStyledString(), "remove", {
      {R"({"group": "staff", "name": "bob"})", 3211, "staff", kStaff, {}},
  });
}

TEST_F(MemberRemove, HeldLocksFailWith3202) {
  for (const char* name : {"grouplock", "userlock"}) {
    SCOPED_TRACE(name);
    store_->Import(kFixture);
    {
      HeldLock held(LockPath(*store_, name));
      EXPECT_EQ(ErrorCode(Remove(R"({"group": "staff", "name": "bob"})")), 3202);
    }
    EXPECT_EQ(StoredMembers(store_->Export(), "staff"), kStaff);
    EXPECT_TRUE(Succeeded(Remove(R"({"group": "staff", "name": "bob"})")));
    EXPECT_EQ(StoredMembers(store_->Export(), "staff"), (Lines{"admin", "eve", "ghost",
                                                                "KovalineCMS"}));
    EXPECT_TRUE(LockIsFree(LockPath(*store_, "userlock")));
  }
}

}  // namespace
}  // namespace kova::test::members
