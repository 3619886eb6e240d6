// Both "admin_check" methods through the built host over HTTP: groups and
// users by name and by number, unknown numbers, empty names, the library's
// caseless judgement, failures that answer false, refusals and both locks.
#include <gtest/gtest.h>

#include <string>

#include "Host.h"
#include "ReadKit.h"
#include "SharedHost.h"
#include "TempStore.h"

namespace kova::test::reads {
namespace {

constexpr const char* kGroupApi = "KOVA.Core.Group";
constexpr const char* kMemberApi = "KOVA.Core.Group.Member";

// carl is disabled but listed in administrators; gil is an extra
// administrator user; CORP\Domain Admins an extra administrator group.
constexpr const char* kFixture = R"json({
  "users": [
    {"name": "admin", "uid": 0}, {"name": "ann", "uid": 1001},
    {"name": "carl", "uid": 1003, "enabled": false}
  ],
  "groups": [
    {"name": "administrators", "gid": 0, "members": ["admin", "carl"]},
    {"name": "staff", "gid": 1000, "members": ["ann"]},
    {"name": "users", "gid": 100, "members": []}
  ],
  "domain": {"joined": true,
    "groups": [
      {"name": "CORP\\Domain Admins", "gid": 200000, "members": ["CORP\\erin"]},
      {"name": "CORP\\staff", "gid": 200001, "members": ["CORP\\frank"]}
    ],
    "users": [
      {"name": "CORP\\erin", "uid": 300000}, {"name": "CORP\\frank", "uid": 300001},
      {"name": "CORP\\gil", "uid": 300002}
    ],
    "admins": {"groups": ["CORP\\Domain Admins"], "users": ["CORP\\gil"]}}
})json";

class AdminCheck : public SharedHostTest<AdminCheck> {
 public:
  static std::string Fixture() { return kFixture; }
  static std::vector<std::string> HostArgs() { return {"--lock-wait-ms", "200"}; }

 protected:

  static Json::Value Check(const char* api, const std::string& params) {
    return host_->Call(api, "admin_check", ParseJson(params));
  }

};


struct Case {
  const char* api;
  const char* params;
  const char* data;  // the whole success answer's data
};

TEST_F(AdminCheck, AnswersEachNameThenEachNumber) {
  const Case cases[] = {
      {kGroupApi, "{}", "{}"},
      {kGroupApi, R"({"name": [], "gid": []})", "{}"},
      {kGroupApi, R"({"name": "administrators"})",
       R"({"groups": [{"name": "administrators", "is_admin": true}]})"},
      {kGroupApi, R"({"name": ["ADMINISTRATORS", "staff", "CORP\\domain admins", "CORP\\staff", "nosuch"]})",
       R"({"groups": [{"name": "ADMINISTRATORS", "is_admin": true}, {"name": "staff", "is_admin": false},
                      {"name": "CORP\\domain admins", "is_admin": true},
                      {"name": "CORP\\staff", "is_admin": false}, {"name": "nosuch", "is_admin": false}]})"},
      // Names first, then the numbers' names; unknown numbers and empty names
      // are left out; a group asked for twice is answered twice.
      {kGroupApi, R"({"name": ["staff", "", "administrators"], "gid": [0, 4242, 200000]})",
       R"({"groups": [{"name": "staff", "is_admin": false}, {"name": "administrators", "is_admin": true},
                      {"name": "administrators", "is_admin": true},
                      {"name": "CORP\\Domain Admins", "is_admin": true}]})"},
      {kGroupApi, R"({"gid": 4242})", R"({"groups": []})"},
      {kMemberApi, "{}", "{}"},
      // Membership counts, not the enabled flag; names are caseless.
      {kMemberApi, R"({"name": ["admin", "carl", "ann", "ADMIN", "CORP\\erin", "CORP\\gil", "CORP\\frank"]})",
       R"({"users": [{"name": "admin", "is_admin": true}, {"name": "carl", "is_admin": true},
                     {"name": "ann", "is_admin": false}, {"name": "ADMIN", "is_admin": true},
                     {"name": "CORP\\erin", "is_admin": true}, {"name": "CORP\\gil", "is_admin": true},
                     {"name": "CORP\\frank", "is_admin": false}]})"},
      // An empty user name is asked like any other; unknown numbers vanish.
      {kMemberApi, R"({"name": "", "uid": [1001, 4242, 300000, 0]})",
       R"({"users": [{"name": "", "is_admin": false}, {"name": "ann", "is_admin": false},
                     {"name": "CORP\\erin", "is_admin": true}, {"name": "admin", "is_admin": true}]})"},
      {kMemberApi, R"({"uid": 300002})", R"({"users": [{"name": "CORP\\gil", "is_admin": true}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.api) + " " + c.params);
    Json::Value answer = Check(c.api, c.params);
    ASSERT_TRUE(Succeeded(answer)) << JsonText(answer);
    EXPECT_EQ(answer["data"], ParseJson(c.data)) << JsonText(answer["data"]);
  }
}

TEST_F(AdminCheck, RefusesBadParameters) {
  const Case cases[] = {
      {kGroupApi, R"({"name": {"a": 1}})", nullptr},  {kGroupApi, R"({"gid": -1})", nullptr},
      {kGroupApi, R"({"gid": ["0"]})", nullptr},      {kGroupApi, R"({"uid": "x", "gid": [1, {}]})", nullptr},
      {kMemberApi, R"({"name": [[]]})", nullptr},     {kMemberApi, R"({"uid": -5})", nullptr},
      {kMemberApi, R"({"uid": [0, 1.5]})", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.api) + " " + c.params);
    Json::Value answer = Check(c.api, c.params);
    EXPECT_FALSE(Succeeded(answer));
    EXPECT_EQ(ErrorCode(answer), 3201);
  }
}

TEST_F(AdminCheck, LibraryFailuresAnswerFalse) {
  Json::Value fixture = ParseJson(kFixture);
  fixture["failures"]["KOVAGroupIsAdminGroup"] = 768;
  fixture["failures"]["KLIBGroupIsAdminGroupMem"] = 768;
  Seed(fixture);
  Json::Value groups = Check(kGroupApi, R"({"name": "administrators"})");
  Json::Value users = Check(kMemberApi, R"({"name": "admin"})");
  store_->Import(kFixture);
  EXPECT_EQ(groups["data"], ParseJson(R"({"groups": [{"name": "administrators", "is_admin": false}]})"));
  EXPECT_EQ(users["data"], ParseJson(R"({"users": [{"name": "admin", "is_admin": false}]})"));
}

TEST_F(AdminCheck, WaitsForWritersThenGivesUp) {
  const std::string group_lock = RootPath(*store_, "tmp/grouplock");
  const std::string user_lock = RootPath(*store_, "tmp/userlock");
  {
    HeldLock writer(group_lock);
    EXPECT_EQ(ErrorCode(Check(kGroupApi, R"({"name": "staff"})")), 3202);
    EXPECT_EQ(ErrorCode(Check(kMemberApi, R"({"name": "ann"})")), 3202);
    EXPECT_TRUE(Succeeded(Check(kMemberApi, "{}")));  // nothing to do takes no lock
  }
  {
    // The group check never needs the user lock; the member check does.
    HeldLock users(user_lock);
    EXPECT_TRUE(Succeeded(Check(kGroupApi, R"({"name": "staff"})")));
    EXPECT_EQ(ErrorCode(Check(kMemberApi, R"({"name": "ann"})")), 3202);
  }
  // Answered means released: both locks are free once the answer is in.
  EXPECT_TRUE(Succeeded(Check(kMemberApi, R"({"name": "ann", "uid": 0})")));
  EXPECT_TRUE(LockIsFree(user_lock));
  EXPECT_TRUE(LockIsFree(group_lock));
}

}  // namespace
}  // namespace kova::test::reads
