// "KOVA.Core.Group.ValidLocalAdmin" "list" through the built host over HTTP.
#include <gtest/gtest.h>

#include <string>

#include "Host.h"
#include "TempStore.h"

namespace kova::test {
namespace {

const char kApi[] = "KOVA.Core.Group.ValidLocalAdmin";

Json::Value Users(const Json::Value& answer) { return answer["data"]["users"]; }

TEST(ValidLocalAdmin, InitStoreListsAdmin) {
  TempStore store;
  Host host(store);
  EXPECT_EQ(host.Call(kApi, "list"),
            ParseJson(R"({"success": true, "data": {"users": [{"name": "admin"}]}})"));
}

// Of the seven members, "off" is disabled, "nobody" has no user entry and "CORP\\boss" is listed
// only among the domain users. That leaves zoe, admin, amy, zoe, in member order and with the
// repeat kept.
TEST(ValidLocalAdmin, KeepsMemberOrderAndDuplicatesAndSkipsTheInvalid) {
  TempStore store(R"({
    "users": [
      {"name": "admin", "uid": 0, "enabled": true},
      {"name": "zoe", "uid": 1001, "enabled": true},
      {"name": "amy", "uid": 1002, "enabled": true},
      {"name": "off", "uid": 1003, "enabled": false}
    ],
    "groups": [{"name": "administrators", "gid": 0,
                "members": ["zoe", "off", "admin", "nobody", "amy", "zoe", "CORP\\boss"]}],
    "domain": {"joined": true, "users": [{"name": "CORP\\boss", "uid": 5000}]}
  })");
  Host host(store);
  Json::Value expected = ParseJson(
      R"([{"name": "zoe"}, {"name": "admin"}, {"name": "amy"}, {"name": "zoe"}])");
  Json::Value plain = host.Call(kApi, "list");
  ASSERT_TRUE(Succeeded(plain)) << plain.toStyledString();
  // JSON arrays compare element by element, so a sorted or deduplicated list fails here, as does
  // an entry with any key besides "name".
  EXPECT_EQ(Users(plain), expected);
  // The exact key list makes an added field next to "users", such as a total, fail the test.
  EXPECT_EQ(plain["data"].getMemberNames(), std::vector<std::string>{"users"});

  // Parameters of any name and value change nothing.
  const char* params[] = {
      R"({"name": "staff"})",
      R"({"enable_param_debug": true, "offset": -5, "limit": "x"})",
      R"({"gid": [1, 2], "users": {"a": null}})",
  };
  for (const char* p : params) {
    SCOPED_TRACE(p);
    // The whole answer is compared with the one given without parameters, so a limit or name
    // filter taking effect, or a parameter error, would show.
    EXPECT_EQ(host.Call(kApi, "list", ParseJson(p)), plain);
  }
}

TEST(ValidLocalAdmin, NoMembersIsAnEmptyList) {
  TempStore store(R"({"users": [{"name": "admin", "uid": 0, "enabled": true}],
                      "groups": [{"name": "administrators", "gid": 0, "members": []}]})");
  Host host(store);
  // An empty array and null are unequal in JsonCpp, so "users" must be present as [] even with
  // nothing to list.
  EXPECT_EQ(host.Call(kApi, "list"),
            ParseJson(R"({"success": true, "data": {"users": []}})"));
}

TEST(ValidLocalAdmin, FailedLookupSendsTheCodeAndNoData) {
  Json::Value fixture = ParseJson(kInitFixture);
  // The non-const index adds "failures" if the fixture has none. The test expects the 6144 set
  // here to reach the caller as 3205.
  fixture["failures"]["KOVAGroupGet"] = 6144;
  TempStore store(fixture.toStyledString());
  Host host(store);
  Json::Value answer = host.Call(kApi, "list");
  EXPECT_FALSE(Succeeded(answer));
  EXPECT_EQ(ErrorCode(answer), 3205);
  // Checks that the key is absent, since a null "data" would still count as a member.
  EXPECT_FALSE(answer.isMember("data"));
  EXPECT_FALSE(answer["error"].isMember("users"));
}

}  // namespace
}  // namespace kova::test
