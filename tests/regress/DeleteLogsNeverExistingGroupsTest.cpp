// Fault: "delete" judged an entry deleted purely by its absence after the
// library call, so a name that never was a group got a "deleted" event (and a
// reload). Existence is judged before the call: such entries get no event, no
// "errors" entry, and alone they cause no reload.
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
             {"name": "staff", "gid": 1000, "description": "", "members": []}]})json";

TEST(DeleteLogsNeverExistingGroups, OnlyExistingGroupsAreReportedDeleted) {
  struct Case {
    std::string params;
    Lines events;
    std::vector<int> reloads;
  } cases[] = {
      {R"({"name": "ghost"})", {}, {}},
      {R"({"name": ["ghost", "staff", "ghost"]})", {"0x11800600 staff|||"}, {8}},
      {R"({"name": ["staff", "Staff"]})", {"0x11800600 staff|||", "0x11800600 Staff|||"}, {8}},
  };
  TempStore store(kFixture);
  Host host(store, {"--lock-wait-ms", "200"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    store.Import(kFixture);
    Json::Value answer = host.Call("KOVA.Core.Group", "delete", ParseJson(c.params));
    ASSERT_TRUE(Succeeded(answer)) << answer.toStyledString();
    EXPECT_EQ(answer["data"], Json::Value(Json::objectValue));  // no "errors"
    Json::Value content = store.Export();
    EXPECT_EQ(Events(content), c.events);
    EXPECT_EQ(Reloads(content), c.reloads);
  }
}

}  // namespace
}  // namespace kova::test
