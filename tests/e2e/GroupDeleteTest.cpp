// "KOVA.Core.Group" "delete" through the built host and module over a temp
// store: by names, numbers or both, skipped entries, survivors, events and
// the reload.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Host.h"
#include "SharedHost.h"
#include "TempStore.h"
#include "WriteStore.h"

namespace kova::test {
namespace {

using namespace kova::test::writes;  // NOLINT(google-build-using-namespace)

// Checks group deletion by sending requests to the shared host and comparing the answer, the
// remaining local groups, the event lines and the reloads in the exported store. A table of
// requests covers the ordinary outcomes, while separate tests cover memberships, the held lock and
// forced library failures. Each test starts from the same seeded groups, and the failure test
// seeds again for each of its numbers. Two kinds of failure are kept apart: an entry that survives
// is listed inside a successful answer, whereas a library failure or a malformed request fails the
// whole call.
constexpr const char* kApi = "KOVA.Core.Group";

// Local groups staff (1000), crew (1001), ops (1002); a domain group that a
// local delete cannot remove.
Json::Value BaseFixture() {
  // The raw string passes both backslashes on to the JSON parser, which reads them as one, so the
  // domain group's name is CORP\staff.
  return ParseJson(R"json({
    "users": [{"name": "admin", "uid": 0, "description": "", "enabled": true},
              {"name": "ann", "uid": 1000, "description": "", "enabled": true}],
    "groups": [
      {"name": "administrators", "gid": 0, "description": "", "members": ["admin"]},
      {"name": "staff", "gid": 1000, "description": "", "members": ["ann", "admin"]},
      {"name": "crew", "gid": 1001, "description": "", "members": ["ann"]},
      {"name": "ops", "gid": 1002, "description": "", "members": []}
    ],
    "domain": {"joined": true,
               "groups": [{"name": "CORP\\staff", "gid": 200000, "domain": "CORP",
                           "members": []}],
               "users": []}})json");
}

class GroupDelete : public SharedHostTest<GroupDelete> {
 public:
  static std::string Fixture() { return BaseFixture().toStyledString(); }
  static std::vector<std::string> HostArgs() { return {"--lock-wait-ms", "200"}; }
  static std::string Api() { return kApi; }

 protected:
  void SetUp() override { Seed(BaseFixture()); }

  // Takes the parameters as JSON text, so malformed shapes such as nested arrays can be written
  // directly in the tables.
  static Json::Value Delete(const std::string& params) { return Call("delete", ParseJson(params)); }
};

struct DeleteCase {
  std::string what;
  std::string params;
  // A malformed entry refuses the request before anything is deleted: with gids [1001, -1] the
  // answer is 3201 and crew (1001) is still there.
  int code;
  // Holds "{}" when nothing survived, or an errors list with code 3212 for a group still present
  // after the delete.
  std::string data;  // the answer's data as JSON (on success)
  Lines left;        // local groups afterwards
  // One line per deleted entry, names first and then gids, whatever the order in the JSON: gid
  // [1002, 1001] with name staff logs staff, ops, crew. A group given both by name and by gid is
  // logged twice, and a name is logged as the caller spelled it (STAFF).
  Lines events;
  // One reload per request however many groups went, and none when nothing was deleted.
  std::vector<int> reloads;
};
class DeleteRequest : public GroupDelete, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteRequest, AnswersDeletesAndLogs) {
  const DeleteCase& c = GetParam();
  Json::Value answer = Delete(c.params);
  // Stops here on a wrong code, printing the answer, since the later comparisons would only repeat
  // the failure.
  ASSERT_EQ(Code(answer), c.code) << answer.toStyledString();
  // Refused cases carry an empty data string, which must not be parsed as JSON.
  if (c.code == 3200) {
    EXPECT_EQ(answer["data"], ParseJson(c.data));
  }
  Json::Value content = store_->Export();
  EXPECT_EQ(GroupNames(content), c.left);
  EXPECT_EQ(Events(content), c.events);
  EXPECT_EQ(Reloads(content), c.reloads);
}
// The local groups of the fixture, for cases that delete nothing; the domain group is not among
// them.
const Lines kAll = {"administrators", "staff", "crew", "ops"};
INSTANTIATE_TEST_SUITE_P(
    Requests, DeleteRequest,
    ::testing::Values(
        DeleteCase{"OneName", R"({"name": "staff"})", 3200, "{}",
                   {"administrators", "crew", "ops"}, {"0x11800600 staff|||"}, {8}},
        DeleteCase{"NameInOtherCase", R"({"name": "STAFF"})", 3200, "{}",
                   {"administrators", "crew", "ops"}, {"0x11800600 STAFF|||"}, {8}},
        DeleteCase{"OneGid", R"({"gid": 1001})", 3200, "{}", {"administrators", "staff", "ops"},
                   {"0x11800600 crew|||"}, {8}},
        DeleteCase{"NamesThenGids", R"({"gid": [1002, 1001], "name": ["staff"]})", 3200, "{}",
                   {"administrators"},
                   {"0x11800600 staff|||", "0x11800600 ops|||", "0x11800600 crew|||"}, {8}},
        DeleteCase{"SameGroupTwice", R"({"name": "staff", "gid": 1000})", 3200, "{}",
                   {"administrators", "crew", "ops"},
                   {"0x11800600 staff|||", "0x11800600 staff|||"}, {8}},
        DeleteCase{"EmptyNameSkipped", R"({"name": ["", "crew"]})", 3200, "{}",
                   {"administrators", "staff", "ops"}, {"0x11800600 crew|||"}, {8}},
        DeleteCase{"UnknownGidSkipped", R"({"gid": [4242, 1002]})", 3200, "{}",
                   {"administrators", "staff", "crew"}, {"0x11800600 ops|||"}, {8}},
        DeleteCase{"AllSkipped", R"({"name": [""], "gid": [4242]})", 3200, "{}", kAll, {}, {}},
        DeleteCase{"Nothing", R"({})", 3200, "{}", kAll, {}, {}},
        DeleteCase{"EmptyArrays", R"({"name": [], "gid": []})", 3200, "{}", kAll, {}, {}},
        DeleteCase{"DomainGroupSurvives", R"({"name": ["CORP\\staff", "ops"]})", 3200,
                   R"({"errors": [{"name": "CORP\\staff", "code": 3212}]})",
                   {"administrators", "staff", "crew"}, {"0x11800600 ops|||"}, {8}},
        DeleteCase{"OnlySurvivorsNoReload", R"({"name": "CORP\\staff"})", 3200,
                   R"({"errors": [{"name": "CORP\\staff", "code": 3212}]})", kAll, {}, {}},
        DeleteCase{"NameObject", R"({"name": {"a": 1}})", 3201, "", kAll, {}, {}},
        DeleteCase{"NestedArray", R"({"name": ["ops", ["crew"]]})", 3201, "", kAll, {}, {}},
        DeleteCase{"NegativeGid", R"({"gid": [1001, -1]})", 3201, "", kAll, {}, {}},
        DeleteCase{"GidAsText", R"({"gid": "1001"})", 3201, "", kAll, {}, {}}),
    [](const ::testing::TestParamInfo<DeleteCase>& info) { return info.param.what; });

// staff starts with ann and admin as members. If their rows outlived the group, a new group of
// that name would inherit them.
TEST_F(GroupDelete, MembershipsGoWithTheGroup) {
  ASSERT_EQ(Code(Delete(R"({"name": "staff"})")), 3200);
  // A group of the same name made afterwards starts without the old rows.
  ASSERT_TRUE(Succeeded(Call("create", ParseJson(R"({"name": "staff"})"))));
  Json::Value staff = FindGroup(store_->Export(), "staff");
  EXPECT_EQ(staff["members"], Json::Value(Json::arrayValue));
  // ann was in both groups, so this shows that deleting staff removes only her membership there.
  EXPECT_EQ(FindGroup(store_->Export(), "crew")["members"], ParseJson(R"(["ann"])"));
}

TEST_F(GroupDelete, HeldGroupLockGives3202ButNothingToDoDoesNotWait) {
  // Held for the whole test, so the empty request below also runs while the lock is taken.
  HeldGroupLock lock(*store_);
  EXPECT_EQ(Code(Delete(R"({"name": "staff"})")), 3202);
  EXPECT_EQ(Code(Delete(R"({"name": []})")), 3200);  // takes no lock
  EXPECT_EQ(GroupNames(store_->Export()), kAll);
}

// Unlike a surviving domain group, a failing library call gives the whole request an error code.
// Both named groups must remain, with no event and no reload. The numbers translate as they do for
// create: 0x0300 to 3211, 0x0400 to 3202 (the held-lock code) and 0x1234 to 3299.
TEST_F(GroupDelete, LibraryDeleteFailureLogsNothing) {
  struct Case {
    int number;
    int code;
  } cases[] = {{0x0300, 3211}, {0x0400, 3202}, {0x1234, 3299}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    // Built afresh in each round, so the failure number set here does not carry over to the next.
    Json::Value fixture = BaseFixture();
    fixture["failures"]["KOVALocalAccountGroupDelete"] = c.number;
    Seed(fixture);
    EXPECT_EQ(Code(Delete(R"({"name": ["staff", "crew"]})")), c.code);
    Json::Value content = store_->Export();
    EXPECT_EQ(GroupNames(content), kAll);
    EXPECT_EQ(Events(content), Lines{});
    EXPECT_EQ(Reloads(content), std::vector<int>{});
  }
}

}  // namespace
}  // namespace kova::test
