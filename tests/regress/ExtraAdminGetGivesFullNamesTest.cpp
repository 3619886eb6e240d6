// Fault: ExtraAdmin "get" listed a domain user by the person's full name
// ("Frank Osei"), so "delete" with that name answered success and removed
// nothing, and the page judged its own work by names that never matched.
// "get" now gives the account name as the directory spells it.
#include <gtest/gtest.h>

#include "Host.h"
#include "TempStore.h"

namespace kova::test {
namespace {

constexpr const char* kFixture = R"json({
  "users": [{"name": "admin", "uid": 0}],
  "groups": [{"name": "administrators", "gid": 0, "members": ["admin"]}],
  "domain": {"joined": true,
             "users": [{"name": "CORP\\frank", "uid": 300001, "real_name": "Frank Osei"}],
             "admins": {"groups": [], "users": ["corp\\FRANK"]}}
})json";

TEST(ExtraAdminGetGivesFullNames, WhatGetListsRemovesTheEntry) {
  TempStore store(kFixture);
  Host host(store);
  Json::Value answer =
      host.Call("KOVA.Core.Group.ExtraAdmin", "get", ParseJson(R"({"category": "domain"})"));
  ASSERT_TRUE(Succeeded(answer)) << answer.toStyledString();
  ASSERT_EQ(answer["data"]["list"],
            ParseJson(R"([{"name": "CORP\\frank", "type": "user"}])"));

  Json::Value params = ParseJson(R"({"category": "domain"})");
  params["list"] = answer["data"]["list"];
  ASSERT_TRUE(Succeeded(host.Call("KOVA.Core.Group.ExtraAdmin", "delete", params)));
  EXPECT_EQ(store.Export()["domain"]["admins"]["users"], Json::Value(Json::arrayValue));
}

}  // namespace
}  // namespace kova::test
