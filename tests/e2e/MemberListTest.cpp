// "KOVA.Core.Group.Member" "list" through the built host over HTTP: paging
// windows and totals of members and non-members, the search text, the
// "users" group, refusals and locks.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Failures.h"
#include "Host.h"
#include "MemberKit.h"
#include "SharedHost.h"
#include "TempStore.h"

namespace kova::test::members {
namespace {

// "a" and "ghost" are members without a user; "CORP\\ann" a domain user.
constexpr const char* kFixture = R"json({
  "users": [
    {"name": "admin", "uid": 0, "description": "root"},
    {"name": "guest", "uid": 65534},
    {"name": "b", "uid": 1002, "description": "bee"},
    {"name": "c", "uid": 1003, "description": "sea", "enabled": false},
    {"name": "Émile", "uid": 1004},
    {"name": "zoë", "uid": 1005},
    {"name": "dan", "uid": 1006},
    {"name": "eve", "uid": 1007}
  ],
  "groups": [
    {"name": "administrators", "gid": 0, "members": ["admin"]},
    {"name": "users", "gid": 100, "members": []},
    {"name": "abc", "gid": 1000, "members": ["a", "b", "c"]},
    {"name": "staff", "gid": 1001, "members": ["eve", "Émile", "ghost", "CORP\\ann", "dan"]},
    {"name": "mixed", "gid": 1002, "members": ["DAN", "B", "ÉMILE"]},
    {"name": "empty", "gid": 1003, "members": []}
  ],
  "domain": {"joined": true,
             "users": [{"name": "CORP\\ann", "uid": 300000}],
             "groups": [{"name": "CORP\\staff", "gid": 400000, "members": ["CORP\\ann"]}]},
  "ldap": {"bound": true, "groups": [{"name": "team@corp", "gid": 500000, "members": []}]}
})json";

class MemberList : public SharedHostTest<MemberList> {
 public:
  static std::string Fixture() { return kFixture; }
  static std::vector<std::string> HostArgs() { return {"--lock-wait-ms", "200"}; }
  static std::string Api() { return kMemberApi; }

 protected:

  static Json::Value List(const std::string& params) {
    return Call("list", ParseJson(params));
  }

};


Lines Names(const Json::Value& answer) {
  Lines out;
  for (const Json::Value& u : answer["data"]["users"]) out.push_back(u["name"].asString());
  return out;
}

struct PageCase {
  const char* params;
  Lines names;
  int total;
};

TEST_F(MemberList, PagesAndTotals) {
  const PageCase cases[] = {
      // A member that is no local user takes no position on the page, but is
      // counted unseen before or after it.
      {R"({"group": "abc", "offset": 0, "limit": 1})", {"b"}, 2},
      {R"({"group": "abc", "offset": 1, "limit": 1})", {"b"}, 3},
      {R"({"group": "abc", "offset": 0, "limit": -1})", {"b", "c"}, 2},
      {R"({"group": "abc"})", {"b", "c"}, 2},
      {R"({"group": "abc", "offset": 0, "limit": 0})", {}, 3},
      {R"({"group": "abc", "offset": 7, "limit": 2})", {}, 3},
      // offset + limit beyond the integer range must not wrap.
      {R"({"group": "abc", "offset": 2147483647, "limit": 2147483647})", {}, 3},
      {R"({"group": "abc", "offset": 1, "limit": 2147483647})", {"b", "c"}, 3},
      {R"({"gid": 1000, "offset": 2, "ingroup": true})", {"c"}, 3},
      {R"({"group": "ABC", "ingroup": "true", "limit": 1})", {"b"}, 2},
      // Members in stored order; a domain name among them is no local user.
      {R"({"group": "staff"})", {"eve", "Émile", "dan"}, 3},
      {R"({"group": "staff", "offset": 1, "limit": 1})", {"Émile"}, 5},
      {R"({"group": "empty"})", {}, 0},
      // The search text matches beyond ASCII letter case.
      {R"({"group": "staff", "substr": "émi"})", {"Émile"}, 1},
      {R"({"group": "staff", "substr": "ÉMI"})", {"Émile"}, 1},
      {R"({"group": "staff", "substr": "E"})", {"eve", "Émile"}, 2},
      {R"({"group": "staff", "substr": "xyz"})", {}, 0},
      // Non-members among the local users, in caseless name order; members
      // in another letter case are members.
      {R"({"group": "abc", "ingroup": false})",
       {"admin", "dan", "eve", "guest", "zoë", "Émile"}, 6},
      {R"({"group": "abc", "ingroup": "false", "offset": 2, "limit": 2})", {"eve", "guest"}, 6},
      {R"({"group": "mixed", "ingroup": false})", {"admin", "c", "eve", "guest", "zoë"}, 5},
      {R"({"group": "mixed", "ingroup": false, "substr": "E"})", {"eve", "guest"}, 2},
      {R"({"group": "abc", "ingroup": false, "substr": "ZOË"})", {"zoë"}, 1},
      {R"({"group": "empty", "ingroup": false, "offset": 6})", {"zoë", "Émile"}, 8},
      // "users" holds every local user.
      {R"({"group": "users"})", {"admin", "b", "c", "dan", "eve", "guest", "zoë", "Émile"}, 8},
      {R"({"group": "USERS", "offset": 6, "limit": 5})", {"zoë", "Émile"}, 8},
      {R"({"gid": 100, "substr": "ÉM"})", {"Émile"}, 1},
      {R"({"group": "Users", "ingroup": false})", {}, 0},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.params);
    Json::Value answer = List(c.params);
    ASSERT_TRUE(Succeeded(answer)) << answer.toStyledString();
    EXPECT_EQ(Names(answer), c.names);
    EXPECT_EQ(answer["data"]["total"], c.total);
    const Json::Value params = ParseJson(c.params);
    EXPECT_EQ(answer["data"]["offset"], params.get("offset", 0));
  }
}

TEST_F(MemberList, UserObjectsCarryNumberDescriptionAndWhetherEnabled) {
  const char* params[] = {R"({"group": "abc", "limit": 1})", R"({"group": "users", "offset": 1,
                                                                 "limit": 1})"};
  for (const char* p : params) {
    SCOPED_TRACE(p);
    EXPECT_EQ(List(p)["data"]["users"],
              ParseJson(R"([{"name": "b", "uid": 1002, "description": "bee", "enabled": true}])"));
  }
  EXPECT_EQ(List(R"({"group": "abc", "substr": "c"})")["data"]["users"],
            ParseJson(R"([{"name": "c", "uid": 1003, "description": "sea", "enabled": false}])"));
}

TEST_F(MemberList, Refusals) {
  struct Case {
    const char* params;
    int code;
  };
  const Case cases[] = {
      {R"({})", 3201},
      {R"({"group": "abc", "gid": 1000})", 3201},
      {R"({"gid": -1})", 3201},
      {R"({"group": ["abc"]})", 3201},
      {R"({"group": "abc", "offset": "1"})", 3201},
      {R"({"group": "abc", "ingroup": 1})", 3201},
      {R"({"group": "abc", "substr": {}})", 3201},
      {R"({"group": "abc", "offset": -1})", 3201},
      {R"({"group": "abc", "limit": -2})", 3201},
      {R"({"group": "nosuch"})", 3205},
      {R"({"gid": 99999})", 3205},
      {R"({"group": "CORP\\staff"})", 3213},
      {R"({"gid": 400000, "ingroup": false})", 3213},
      {R"({"group": "team@corp"})", 3213},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Json::Value answer = List(c.params);
    EXPECT_FALSE(Succeeded(answer));
    EXPECT_EQ(ErrorCode(answer), c.code);
    EXPECT_FALSE(answer.isMember("data"));
  }
  // The user lock taken before a refusal is given back.
  EXPECT_TRUE(LockIsFree(LockPath(*store_, "userlock")));
}

TEST_F(MemberList, HeldLocksFailWith3202AndTheUserLockIsGivenBack) {
  const std::string user_lock = LockPath(*store_, "userlock");
  for (const char* name : {"grouplock", "userlock"}) {
    SCOPED_TRACE(name);
    {
      HeldLock held(LockPath(*store_, name));
      EXPECT_EQ(ErrorCode(List(R"({"group": "abc"})")), 3202);
    }
    EXPECT_TRUE(LockIsFree(user_lock));
    EXPECT_TRUE(Succeeded(List(R"({"group": "abc"})")));
    EXPECT_TRUE(LockIsFree(user_lock));
  }
}

TEST_F(MemberList, FailedEnumerationsSendTheTranslatedCode) {
  struct Case {
    const char* failure;
    const char* params;
    int code;
    int after = -1;  // >= 0: the enumeration fails once it delivered that many
  };
  const Case cases[] = {
      {"KLIBUserInfoEnum", R"({"group": "users"})", 3211},
      {"KLIBUserInfoEnumBySubstr", R"({"group": "users", "substr": "a"})", 3211},
      {"KLIBUserInfoEnum", R"({"group": "users"})", 3211, 1},
      {"KLIBUserInfoEnumBySubstr", R"({"group": "users", "substr": "a"})", 3211, 1},
      {"KLIBUserEnum", R"({"group": "abc", "ingroup": false})", 3211},
      {"KLIBUserEnumBySubstr", R"({"group": "abc", "ingroup": false, "substr": "a"})", 3211},
      {"KLIBCSzListAlloc", R"({"group": "abc", "ingroup": false})", 3299},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.failure) + " after " + std::to_string(c.after));
    Json::Value fixture = ParseJson(kFixture);
    FailFrom(&fixture, c.failure, 768, c.after);
    Seed(fixture);
    Json::Value answer = List(c.params);
    EXPECT_FALSE(Succeeded(answer));
    EXPECT_EQ(ErrorCode(answer), c.code);
    // What the enumeration delivered before it failed is not answered.
    EXPECT_FALSE(answer.isMember("data")) << answer.toStyledString();
  }
  // A member whose name cannot be upper-cased is skipped, not an error.
  Json::Value fixture = ParseJson(kFixture);
  fixture["failures"]["KLIBCUnicodeUTF8StrUpper"] = 512;
  Seed(fixture);
  Json::Value answer = List(R"({"group": "staff", "substr": "e"})");
  ASSERT_TRUE(Succeeded(answer)) << answer.toStyledString();
  EXPECT_EQ(Names(answer), Lines{});
  EXPECT_EQ(answer["data"]["total"], 0);
  store_->Import(kFixture);
}

}  // namespace
}  // namespace kova::test::members
