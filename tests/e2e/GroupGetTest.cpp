// "KOVA.Core.Group" "get" through the built host over HTTP: names and
// numbers, their order and repeats, empty and unknown entries with their
// translated codes, descriptions per kind, refusals and the lock.
#include <gtest/gtest.h>

#include <string>

#include "Host.h"
#include "ReadKit.h"
#include "SharedHost.h"
#include "TempStore.h"

namespace kova::test::reads {
namespace {

constexpr const char* kApi = "KOVA.Core.Group";

constexpr const char* kFixture = R"json({
  "users": [{"name": "admin", "uid": 0}],
  "groups": [
    {"name": "administrators", "gid": 0, "description": "Local administrators", "members": ["admin"]},
    {"name": "Staff", "gid": 1000, "description": "Staff team", "members": []},
    {"name": "bare", "gid": 1001, "members": []}
  ],
  "ldap": {"bound": true, "groups": [
    {"name": "dev@example.com", "gid": 500000, "description": "Developers", "members": []}]},
  "domain": {"joined": true, "groups": [
    {"name": "CORP\\staff", "gid": 200001, "description": "All staff", "members": []}]}
})json";

class GroupGet : public SharedHostTest<GroupGet> {
 public:
  static std::string Fixture() { return kFixture; }
  static std::vector<std::string> HostArgs() { return {"--lock-wait-ms", "200"}; }
  static std::string Api() { return kApi; }

 protected:
  static Json::Value Get(const std::string& params) { return Call("get", ParseJson(params)); }
};


struct Case {
  const char* params;
  const char* data;  // the whole success answer's data
};

TEST_F(GroupGet, AnswersNamesThenNumbersWithErrorsBeside) {
  const Case cases[] = {
      {"{}", "{}"},
      {R"({"name": [], "gid": []})", "{}"},
      {R"({"name": "Staff", "gid": 0})",
       R"({"groups": [{"name": "Staff", "gid": 1000, "description": "Staff team"},
                      {"name": "administrators", "gid": 0, "description": "Local administrators"}],
           "errors": []})"},
      // The store's spelling, whatever case was asked for; a group without
      // description has "".
      {R"({"name": ["STAFF", "bare"]})",
       R"({"groups": [{"name": "Staff", "gid": 1000, "description": "Staff team"},
                      {"name": "bare", "gid": 1001, "description": ""}], "errors": []})"},
      // Repeats stay, by name and by number alike.
      {R"({"name": ["bare", "bare"], "gid": [1001]})",
       R"({"groups": [{"name": "bare", "gid": 1001, "description": ""},
                      {"name": "bare", "gid": 1001, "description": ""},
                      {"name": "bare", "gid": 1001, "description": ""}], "errors": []})"},
      // Empty names are skipped without an error entry; later ones still count.
      {R"({"name": ["", "bare", ""]})",
       R"({"groups": [{"name": "bare", "gid": 1001, "description": ""}], "errors": []})"},
      {R"({"name": ["nobody", "bare"], "gid": [4242, 0]})",
       R"({"groups": [{"name": "bare", "gid": 1001, "description": ""},
                      {"name": "administrators", "gid": 0, "description": "Local administrators"}],
           "errors": [{"name": "nobody", "code": 3205}, {"gid": 4242, "code": 3205}]})"},
      // Domain and LDAP groups are shown without their descriptions.
      {R"({"name": ["CORP\\staff", "dev@example.com"], "gid": [200001, 500000]})",
       R"({"groups": [{"name": "CORP\\staff", "gid": 200001, "description": ""},
                      {"name": "dev@example.com", "gid": 500000, "description": ""},
                      {"name": "CORP\\staff", "gid": 200001, "description": ""},
                      {"name": "dev@example.com", "gid": 500000, "description": ""}],
           "errors": []})"},
      // A number sent as a name is a name.
      {R"({"name": 1000})", R"({"groups": [], "errors": [{"name": "1000", "code": 3205}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Json::Value answer = Get(c.params);
    ASSERT_TRUE(Succeeded(answer)) << JsonText(answer);
    EXPECT_EQ(answer["data"], ParseJson(c.data)) << JsonText(answer["data"]);
  }
}

TEST_F(GroupGet, RefusesWhatIsNeitherOneValueNorAnArrayOfThem) {
  const char* const cases[] = {
      R"({"name": {"a": 1}})",     R"({"name": ["a", ["b"]]})", R"({"gid": -1})",
      R"({"gid": "5"})",           R"({"gid": [1, -2]})",       R"({"gid": 1.5})",
      R"({"name": "a", "gid": {}})",
  };
  for (const char* params : cases) {
    SCOPED_TRACE(params);
    Json::Value answer = Get(params);
    EXPECT_FALSE(Succeeded(answer));
    EXPECT_EQ(ErrorCode(answer), 3201);
  }
}

TEST_F(GroupGet, LibraryFailuresBecomeErrorEntries) {
  Json::Value fixture = ParseJson(kFixture);
  fixture["failures"]["KOVAGroupDescGet"] = 768;
  Seed(fixture);
  Json::Value answer = Get(R"({"name": ["bare", "CORP\\staff"], "gid": [1001, 200001]})");
  store_->Import(kFixture);
  ASSERT_TRUE(Succeeded(answer)) << JsonText(answer);
  // Only local groups need a description; 768 translates to 3211.
  EXPECT_EQ(answer["data"], ParseJson(R"({
      "groups": [{"name": "CORP\\staff", "gid": 200001, "description": ""},
                 {"name": "CORP\\staff", "gid": 200001, "description": ""}],
      "errors": [{"name": "bare", "code": 3211}, {"gid": 1001, "code": 3211}]})"));
}

TEST_F(GroupGet, WaitsForAWriterThenGivesUp) {
  HeldLock writer(RootPath(*store_, "tmp/grouplock"));
  EXPECT_EQ(ErrorCode(Get(R"({"name": "bare"})")), 3202);
  // Nothing to do takes no lock.
  Json::Value answer = Get("{}");
  EXPECT_TRUE(Succeeded(answer));
  EXPECT_EQ(answer["data"], Json::Value(Json::objectValue));
}

}  // namespace
}  // namespace kova::test::reads
