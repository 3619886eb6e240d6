// Fault: "set" read the current description under the pending new name, a
// name that is no group yet. The read failed (or found nothing), so a rename
// failed with 3299, or wrote and logged a description equal to the current
// one. The description is read under the group's current name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Host.h"
#include "TempStore.h"
#include "WriteStore.h"

namespace kova::test {
namespace {

using namespace kova::test::writes;  // NOLINT(google-build-using-namespace)

constexpr const char* kFixture = R"json({
  "groups": [{"name": "administrators", "gid": 0, "description": "", "members": []},
             {"name": "staff", "gid": 1000, "description": "Office", "members": []}]})json";

TEST(SetReadsDescriptionUnderNewName, RenameComparesWithTheCurrentDescription) {
  struct Case {
    std::string params;
    std::string description;  // stored under "team" afterwards
    Lines events;
  } cases[] = {
      // Plain rename: the description stays, no description event.
      {R"({"name": "staff", "new_name": "team"})", "Office", {"0x11800602 staff|team||"}},
      // Same description: no write, no description event.
      {R"({"name": "staff", "new_name": "team", "description": "Office"})", "Office",
       {"0x11800602 staff|team||"}},
      // A different one: written under the new name, after the rename.
      {R"({"name": "staff", "new_name": "team", "description": "Team"})", "Team",
       {"0x11800602 staff|team||", "0x11800603 team|Team||"}},
  };
  TempStore store(kFixture);
  Host host(store, {"--lock-wait-ms", "200"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    store.Import(kFixture);
    Json::Value answer = host.Call("KOVA.Core.Group", "set", ParseJson(c.params));
    ASSERT_TRUE(Succeeded(answer)) << answer.toStyledString();
    EXPECT_EQ(answer["data"]["name"], "team");
    Json::Value content = store.Export();
    EXPECT_EQ(FindGroup(content, "team")["description"], c.description);
    EXPECT_EQ(Events(content), c.events);
    EXPECT_EQ(Reloads(content), std::vector<int>{8});
  }
}

}  // namespace
}  // namespace kova::test
