// "KOVA.Core.Group.Member" "add" through the built host over HTTP: users by
// name, number and both; the skipped ones; refused groups; events, reloads
// and locks, read back from the exported store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Host.h"
#include "MemberKit.h"
#include "SharedHost.h"
#include "TempStore.h"

namespace kova::test::members {
namespace {

// Sends add requests to the host and checks the answer together with what the store then holds.
// Most tests hand a table to RunChangeCases, which imports the fixture anew for each case, so no
// case sees another's changes; the lock test imports and exports by itself. The fixture has
// something for each rule to act on: guest, a local group that refuses additions, domain and LDAP
// accounts, and a member list out of order.
constexpr const char* kFixture = R"json({
  "users": [
    {"name": "admin", "uid": 0},
    {"name": "guest", "uid": 65534},
    {"name": "ann", "uid": 1001},
    {"name": "bob", "uid": 1002},
    {"name": "Émile", "uid": 1003},
    {"name": "zoë", "uid": 1004},
    {"name": "dan", "uid": 1005},
    {"name": "eve", "uid": 1006}
  ],
  "groups": [
    {"name": "administrators", "gid": 0, "members": ["admin"]},
    {"name": "users", "gid": 100, "members": []},
    {"name": "staff", "gid": 1001, "members": ["eve", "dan"]},
    {"name": "empty", "gid": 1002, "members": []}
  ],
  "domain": {"joined": true,
             "users": [{"name": "CORP\\erin", "uid": 300000}],
             "groups": [{"name": "CORP\\staff", "gid": 400000, "members": []}]},
  "ldap": {"bound": true,
           "users": [{"name": "lee@corp", "uid": 500001}],
           "groups": [{"name": "team@corp", "gid": 500000, "members": []}]}
})json";

// Expected wherever nothing may be written: a written list would come back as dan, eve, so the
// order alone shows a needless write.
const Lines kStaff = {"eve", "dan"};  // as imported, not yet in caseless order

class MemberAdd : public SharedHostTest<MemberAdd> {
 public:
  static std::string Fixture() { return kFixture; }
  // Limits the wait for a held lock, so that HeldLocksFailWith3202 gets its refusals soon.
  static std::vector<std::string> HostArgs() { return {"--lock-wait-ms", "200"}; }
  static std::string Api() { return kMemberApi; }

 protected:
  static Json::Value Add(const std::string& params) {
    return Call("add", ParseJson(params));
  }

};


TEST_F(MemberAdd, ByNamesNumbersAndBoth) {
  // The stored list is sorted without regard to case, while the events keep the order of the
  // request. Adding zoë, ann and uid 1002 to eve, dan stores ann, bob, dan, eve, zoë but logs zoë,
  // ann, bob. The group may be given in any case and is logged as stored; a user is stored as the
  // request spells it, as Ann shows. Code 3200 stands for the plain success answer.
  RunChangeCases(*host_, *store_, kFixture, "add", {
      {R"({"group": "staff", "name": "bob"})", 3200, "staff", {"bob", "dan", "eve"},
       {"0x11800800 staff bob"}},
      {R"({"gid": 1001, "uid": 1003})", 3200, "staff", {"dan", "eve", "Émile"},
       {"0x11800800 staff Émile"}},
      // Names first, then numbers, each in request order.
      {R"({"group": "STAFF", "uid": [1002], "name": ["zoë", "ann"]})", 3200, "staff",
       {"ann", "bob", "dan", "eve", "zoë"},
       {"0x11800800 staff zoë", "0x11800800 staff ann", "0x11800800 staff bob"}},
      {R"({"group": "empty", "name": ["zoë", "Ann"]})", 3200, "empty", {"Ann", "zoë"},
       {"0x11800800 empty zoë", "0x11800800 empty Ann"}},
      // Given twice, or by name and by number: added once.
      {R"({"group": "staff", "name": ["bob", "BOB"], "uid": 1002})", 3200, "staff",
       {"bob", "dan", "eve"}, {"0x11800800 staff bob"}},
      // Already a member in any case: no event, but the list is written back.
      {R"({"group": "staff", "name": "DAN"})", 3200, "staff", {"dan", "eve"}, {}},
  });
}

TEST_F(MemberAdd, SkippedUsersLeaveTheOthersAdded) {
  // Users that cannot be added do not fail the request. In the first case two outside accounts
  // come by name and again by number, with an unknown name, an empty one and an unknown uid; only
  // ann is left. guest is kept out of administrators, yet staff takes it.
  RunChangeCases(*host_, *store_, kFixture, "add", {
      {R"({"group": "staff", "name": ["CORP\\erin", "lee@corp", "nobody", "", "ann"],
           "uid": [99999, 300000, 500001]})",
       3200, "staff", {"ann", "dan", "eve"}, {"0x11800800 staff ann"}},
      // "guest" never into "administrators", by name or number.
      {R"({"group": "Administrators", "name": ["GUEST", "ann"], "uid": 65534})", 3200,
       "administrators", {"admin", "ann"}, {"0x11800800 administrators ann"}},
      {R"({"group": "staff", "name": "guest"})", 3200, "staff", {"dan", "eve", "guest"},
       {"0x11800800 staff guest"}},
  });
}

TEST_F(MemberAdd, RefusalsChangeNothing) {
  // Malformed input refuses the whole request, unlike an unknown user: with ["ann", ["bob"]] not
  // even ann is added. Where the group is not a local one, the check falls on staff, which must be
  // as it was.
  RunChangeCases(*host_, *store_, kFixture, "add", {
      {R"({"group": "users", "name": "ann"})", 3216, "users", {}, {}},
      {R"({"group": "USERS", "uid": 1001})", 3216, "users", {}, {}},
      {R"({"gid": 100, "name": "ann"})", 3216, "users", {}, {}},
      {R"({"group": "CORP\\staff", "name": "ann"})", 3213, "staff", kStaff, {}},
      {R"({"gid": 500000, "name": "ann"})", 3213, "staff", kStaff, {}},
      {R"({"group": "nosuch", "name": "ann"})", 3205, "staff", kStaff, {}},
      {R"({"gid": 4242, "uid": 1001})", 3205, "staff", kStaff, {}},
      // Nothing to be done: success, even for a group that does not exist.
      {R"({"group": "nosuch"})", 3200, "staff", kStaff, {}},
      {R"({"group": "staff", "name": [], "uid": []})", 3200, "staff", kStaff, {}},
      {R"({"name": "ann"})", 3201, "staff", kStaff, {}},
      {R"({"group": "staff", "gid": 1001, "name": "ann"})", 3201, "staff", kStaff, {}},
      {R"({"group": "staff", "name": {"a": 1}})", 3201, "staff", kStaff, {}},
      {R"({"group": "staff", "name": ["ann", ["bob"]]})", 3201, "staff", kStaff, {}},
      {R"({"group": "staff", "uid": -1})", 3201, "staff", kStaff, {}},
      {R"({"group": "staff", "uid": [1001, "1002"]})", 3201, "staff", kStaff, {}},
  });
}

TEST_F(MemberAdd, FailedWriteLeavesNoEvent) {
  Json::Value fixture = ParseJson(kFixture);
  // Makes the write of the group fail with this number; the same request then gives 3211 here and
  // 3208 for the number below.
  fixture["failures"]["KOVALocalAccountGroupSet"] = 768;
  RunChangeCases(*host_, *store_, fixture.toStyledString(), "add", {
      {R"({"group": "staff", "name": "ann"})", 3211, "staff", kStaff, {}},
  });
  fixture["failures"]["KOVALocalAccountGroupSet"] = 5632;
  RunChangeCases(*host_, *store_, fixture.toStyledString(), "add", {
      {R"({"group": "staff", "name": "ann"})", 3208, "staff", kStaff, {}},
  });
}

TEST_F(MemberAdd, HeldLocksFailWith3202) {
  for (const char* name : {"grouplock", "userlock"}) {
    SCOPED_TRACE(name);
    // The pass before ended with ann added, so the store is reset, or the list check would fail.
    store_->Import(kFixture);
    {
      // Held only to the end of this block, so the request after the export finds the lock free.
      HeldLock held(LockPath(*store_, name));
      EXPECT_EQ(ErrorCode(Add(R"({"group": "staff", "name": "ann"})")), 3202);
      // A request without users takes no lock.
      EXPECT_TRUE(Succeeded(Add(R"({"group": "staff"})")));
    }
    Json::Value content = store_->Export();
    EXPECT_EQ(StoredMembers(content, "staff"), kStaff);
    EXPECT_TRUE(EventLines(content).empty());
    // The lock was given back: the next request goes through.
    EXPECT_TRUE(Succeeded(Add(R"({"group": "staff", "name": "ann"})")));
    EXPECT_EQ(StoredMembers(store_->Export(), "staff"), (Lines{"ann", "dan", "eve"}));
    EXPECT_TRUE(LockIsFree(LockPath(*store_, "userlock")));
  }
}

}  // namespace
}  // namespace kova::test::members
