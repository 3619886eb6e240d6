// "KOVA.Core.Group" "set" through the built host and module over a temp
// store: the rename and description decisions, refusals, library failures,
// and the events and reload each change leaves.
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

// Sends set requests to a seeded store, then exports the store and compares the group, the logged
// events and the reloads with what the case expects. SetDecision runs each row of its table as a
// test of its own, with SetUp seeding before it. LibraryFailures loops over its rows inside one
// test, so it seeds a changed fixture per row itself. Events and reloads are compared as exact
// lists, which relies on seeding to start them empty.
constexpr const char* kApi = "KOVA.Core.Group";

// staff is the usual target: its description can be cleared, and its two members would show a loss
// during a rename. crew and users are there to collide with. Each call returns a new value that a
// test may edit.
Json::Value BaseFixture() {
  return ParseJson(R"json({
    "users": [{"name": "admin", "uid": 0, "description": "", "enabled": true},
              {"name": "ann", "uid": 1000, "description": "", "enabled": true}],
    "groups": [
      {"name": "administrators", "gid": 0, "description": "", "members": ["admin"]},
      {"name": "users", "gid": 101, "description": "", "members": []},
      {"name": "staff", "gid": 1000, "description": "Office", "members": ["ann", "admin"]},
      {"name": "crew", "gid": 1001, "description": "", "members": []}
    ]})json");
}

class GroupSet : public SharedHostTest<GroupSet> {
 public:
  static std::string Fixture() { return BaseFixture().toStyledString(); }
  // The second call of the lock test has to wait this out before it gets 3202, so it is short.
  static std::vector<std::string> HostArgs() { return {"--lock-wait-ms", "200"}; }
  static std::string Api() { return kApi; }

 protected:
  void SetUp() override { Seed(BaseFixture()); }

  static Json::Value Set(const std::string& params) { return Call("set", ParseJson(params)); }
};

// One request each on the base store: the answer, the group afterwards and
// what was logged and reloaded.
struct SetCase {
  std::string what;
  std::string params;
  int code;
  // Refused cases need it too, because the stored group is looked up and checked whatever the
  // answer was.
  std::string name;         // answer's "name" and the stored group's name (on success)
  std::string description;  // the stored description afterwards
  // A rename logs the old and new names, a description change the name and the new text. When both
  // happen, the rename comes first and the second event already uses the new name: staff|team||,
  // then team|Team||.
  Lines events;
  // A rename leaves one 8; a change of description alone leaves nothing.
  std::vector<int> reloads;
};
class SetDecision : public GroupSet, public ::testing::WithParamInterface<SetCase> {};

TEST_P(SetDecision, AnswersStoresAndLogs) {
  const SetCase& c = GetParam();
  Json::Value answer = Set(c.params);
  ASSERT_EQ(Code(answer), c.code) << answer.toStyledString();
  Json::Value content = store_->Export();
  if (c.code == 3200) {
    EXPECT_EQ(answer["data"]["name"], c.name);
    EXPECT_EQ(answer["data"]["gid"], 1000);
    // Together with the two checks above, this allows no keys besides name and gid.
    EXPECT_EQ(answer["data"].size(), 2u);
  }
  Json::Value group = FindGroup(content, c.name);
  ASSERT_TRUE(group.isObject()) << c.name;
  EXPECT_EQ(group["gid"], 1000);
  EXPECT_EQ(group["description"], c.description);
  EXPECT_EQ(group["members"], ParseJson(R"(["ann", "admin"])"));
  // Still four: a rename must not leave the old entry beside the new one.
  EXPECT_EQ(content["groups"].size(), 4u);
  EXPECT_EQ(Events(content), c.events);
  EXPECT_EQ(Reloads(content), c.reloads);
}
// Case is ignored when finding the target and detecting a clash: STAFF finds staff, and CREW
// clashes with crew. Renaming staff to Staff is no clash with itself, but it is a real change, as
// is Office to office. An empty new name changes nothing, while an empty description clears the
// stored one. uSeRs gets 3207 although a group called users exists, so the reserved rule wins over
// 3206. The text in what becomes part of the test's name, so it must be unique.
INSTANTIATE_TEST_SUITE_P(
    Decisions, SetDecision,
    ::testing::Values(
        SetCase{"NothingAsked", R"({"name": "staff"})", 3200, "staff", "Office", {}, {}},
        SetCase{"EmptyNewName", R"({"name": "staff", "new_name": ""})", 3200, "staff",
                "Office", {}, {}},
        SetCase{"SameBytes", R"({"name": "staff", "new_name": "staff"})", 3200, "staff",
                "Office", {}, {}},
        SetCase{"CaseOnly", R"({"name": "staff", "new_name": "Staff"})", 3200, "Staff",
                "Office", {"0x11800602 staff|Staff||"}, {8}},
        SetCase{"ByGid", R"({"gid": 1000, "new_name": "team"})", 3200, "team", "Office",
                {"0x11800602 staff|team||"}, {8}},
        SetCase{"FoundInAnyCase", R"({"name": "STAFF", "new_name": "team"})", 3200, "team",
                "Office", {"0x11800602 staff|team||"}, {8}},
        SetCase{"SameDescription", R"({"name": "staff", "description": "Office"})", 3200,
                "staff", "Office", {}, {}},
        SetCase{"DescriptionCaseCounts", R"({"name": "staff", "description": "office"})", 3200,
                "staff", "office", {"0x11800603 staff|office||"}, {}},
        SetCase{"ClearDescription", R"({"name": "staff", "description": ""})", 3200, "staff",
                "", {"0x11800603 staff|||"}, {}},
        SetCase{"RenameAndDescribe",
                R"({"name": "staff", "new_name": "team", "description": "Team"})", 3200, "team",
                "Team", {"0x11800602 staff|team||", "0x11800603 team|Team||"}, {8}},
        SetCase{"OtherGroupsName", R"({"name": "staff", "new_name": "CREW"})", 3206, "staff",
                "Office", {}, {}},
        SetCase{"Reserved", R"({"name": "staff", "new_name": "uSeRs"})", 3207, "staff",
                "Office", {}, {}},
        SetCase{"InvalidNewName", R"({"name": "staff", "new_name": "a:b"})", 3208, "staff",
                "Office", {}, {}},
        SetCase{"BothTargets", R"({"name": "staff", "gid": 1000, "new_name": "x"})", 3201,
                "staff", "Office", {}, {}},
        SetCase{"NoTarget", R"({"new_name": "x"})", 3201, "staff", "Office", {}, {}},
        SetCase{"NegativeGid", R"({"gid": -1, "new_name": "x"})", 3201, "staff", "Office", {},
                {}},
        SetCase{"NewNameArray", R"({"name": "staff", "new_name": ["x"]})", 3201, "staff",
                "Office", {}, {}},
        SetCase{"DescriptionObject", R"({"name": "staff", "description": {}})", 3201, "staff",
                "Office", {}, {}},
        SetCase{"UnknownName", R"({"name": "nobody", "new_name": "x"})", 3205, "staff",
                "Office", {}, {}},
        SetCase{"UnknownGid", R"({"gid": 4242, "new_name": "x"})", 3205, "staff", "Office", {},
                {}}),
    [](const ::testing::TestParamInfo<SetCase>& info) { return info.param.what; });

TEST_F(GroupSet, ReservedNameIsRefusedBeforeTheLockAndTheLookup) {
  // Held for both calls. The first names an unknown group and still gets 3207, not 3202 or 3205;
  // the second is valid and gets 3202, which shows that the lock does block.
  HeldGroupLock lock(*store_);
  EXPECT_EQ(Code(Set(R"({"name": "nobody", "new_name": "USERS"})")), 3207);
  EXPECT_EQ(Code(Set(R"({"name": "staff", "new_name": "team"})")), 3202);
}

TEST_F(GroupSet, LibraryFailures) {
  // The KOVAGroupDescGet row asks only for a rename, yet it fails and staff keeps its name: the
  // current description is read in any case, and before the rename.
  struct Case {
    std::string function;
    int number;
    std::string params;
    int code;
    std::string stored_name;
    std::string stored_description;
  } cases[] = {
      // The rename itself fails: nothing changes.
      {"KOVALocalAccountGroupSet", 0x0300, R"({"name": "staff", "new_name": "team"})", 3211,
       "staff", "Office"},
      // The description fails after the rename: the new name stays, and the
      // request fails without any event or reload.
      {"KOVALocalAccountGroupDescSet", 0x0300,
       R"({"name": "staff", "new_name": "team", "description": "Team"})", 3211, "team",
       "Office"},
      // The current description cannot be read: the handler's initial code.
      {"KOVAGroupDescGet", 0x0300, R"({"name": "staff", "new_name": "team"})", 3299, "staff",
       "Office"},
      // The target cannot be loaded.
      {"KOVAGroupGet", 0x0300, R"({"name": "staff", "new_name": "team"})", 3211, "staff",
       "Office"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    Json::Value fixture = BaseFixture();
    fixture["failures"][c.function] = c.number;
    // Seeding again also undoes the rename that the description row leaves behind.
    Seed(fixture);
    EXPECT_EQ(Code(Set(c.params)), c.code);
    Json::Value content = store_->Export();
    Json::Value group = FindGroup(content, c.stored_name);
    ASSERT_TRUE(group.isObject());
    EXPECT_EQ(group["description"], c.stored_description);
    EXPECT_EQ(Events(content), Lines{});
    EXPECT_EQ(Reloads(content), std::vector<int>{});
  }
}

}  // namespace
}  // namespace kova::test
