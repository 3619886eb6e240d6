// Fault: renaming "administrators" succeeded and left no valid local
// administrator (ValidLocalAdmin "list" then answered 3205); deleting it or
// "everyone" succeeded; "users" renamed away could never be made again
// (3207). The groups init makes now keep their names (3207) and stay (listed
// in "errors" with 3212 while the other groups of the call are deleted).
#include <gtest/gtest.h>

#include <string>

#include "Host.h"
#include "TempStore.h"

namespace kova::test {
namespace {

constexpr const char* kGroupApi = "KOVA.Core.Group";

Json::Value LocalGroupNames(const Json::Value& content) {
  Json::Value names(Json::arrayValue);
  for (const Json::Value& g : content["groups"]) names.append(g["name"]);
  return names;
}

TEST(BuiltinGroupsCanBeRenamedOrDeleted, TheyKeepTheirNamesAndStay) {
  TempStore store;
  Host host(store);
  ASSERT_EQ(Code(host.Call(kGroupApi, "create", ParseJson(R"({"name": "staff"})"))), 3200);
  const Json::Value before = LocalGroupNames(store.Export());

  for (const char* params : {R"({"name": "administrators", "new_name": "admins"})",
                             R"({"name": "Administrators", "new_name": "ADMINISTRATORS"})",
                             R"({"gid": 100, "new_name": "all"})",
                             R"({"name": "users", "new_name": "crew"})"}) {
    SCOPED_TRACE(params);
    EXPECT_EQ(Code(host.Call(kGroupApi, "set", ParseJson(params))), 3207);
  }
  EXPECT_EQ(LocalGroupNames(store.Export()), before);

  Json::Value admins = host.Call("KOVA.Core.Group.ValidLocalAdmin", "list");
  ASSERT_TRUE(Succeeded(admins)) << admins.toStyledString();
  EXPECT_EQ(admins["data"]["users"], ParseJson(R"([{"name": "admin"}])"));

  // Their descriptions still change.
  EXPECT_EQ(Code(host.Call(kGroupApi, "set",
                           ParseJson(R"({"name": "everyone", "description": "All"})"))),
            3200);

  Json::Value answer = host.Call(
      kGroupApi, "delete",
      ParseJson(R"({"name": ["administrators", "staff", "everyone", "USERS"]})"));
  ASSERT_TRUE(Succeeded(answer)) << answer.toStyledString();
  EXPECT_EQ(answer["data"]["errors"], ParseJson(R"([{"name": "administrators", "code": 3212},
                                                    {"name": "everyone", "code": 3212},
                                                    {"name": "USERS", "code": 3212}])"));
  EXPECT_EQ(LocalGroupNames(store.Export()),
            ParseJson(R"(["administrators", "everyone", "users"])"));
}

}  // namespace
}  // namespace kova::test
