// Fault: a list parameter had no bound. One 1 MiB body of 524,283 gids made
// a 37 MB answer, held the group lock for 22 s (a concurrent "create" failed
// with 3202) and left the host 800 MB larger. Every list parameter now holds
// at most 10,000 elements; more is refused with 3201 before any lock.
#include <gtest/gtest.h>

#include <string>

#include "Host.h"
#include "TempStore.h"

namespace kova::test {
namespace {

constexpr Json::ArrayIndex kBound = 10000;

Json::Value Gids(Json::ArrayIndex n) {
  Json::Value list(Json::arrayValue);
  for (Json::ArrayIndex i = 0; i < n; ++i) list.append(5000 + i);
  return list;
}

Json::Value Names(Json::ArrayIndex n) {
  Json::Value list(Json::arrayValue);
  for (Json::ArrayIndex i = 0; i < n; ++i) list.append("g" + std::to_string(i));
  return list;
}

TEST(HugeIdListHoldsTheGroupLock, ListsOverTheBoundAreRefused) {
  TempStore store;
  Host host(store);
  const Json::Value ok_gids = Gids(kBound);
  const Json::Value long_gids = Gids(kBound + 1);
  const Json::Value long_names = Names(kBound + 1);
  struct Case {
    const char* api;
    const char* method;
    const char* key;
    const Json::Value* list;
    const char* extra;  // another parameter the method needs
  } cases[] = {
      {"KOVA.Core.Group", "get", "gid", &long_gids, nullptr},
      {"KOVA.Core.Group", "get", "name", &long_names, nullptr},
      {"KOVA.Core.Group", "delete", "name", &long_names, nullptr},
      {"KOVA.Core.Group", "delete", "gid", &long_gids, nullptr},
      {"KOVA.Core.Group", "admin_check", "gid", &long_gids, nullptr},
      {"KOVA.Core.Group.Member", "add", "name", &long_names, "group"},
      {"KOVA.Core.Group.Member", "remove", "uid", &long_gids, "group"},
      {"KOVA.Core.Group.Member", "admin_check", "name", &long_names, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.api) + " " + c.method + " " + c.key);
    Json::Value params(Json::objectValue);
    params[c.key] = *c.list;
    if (c.extra) params[c.extra] = "everyone";
    EXPECT_EQ(ErrorCode(host.Call(c.api, c.method, params)), 3201);
    params["enable_param_debug"] = true;
    Json::Value debug = host.Call(c.api, c.method, params);
    EXPECT_EQ(debug["data"]["wrong_param"][1],
              std::string("'") + c.key + "' holds more than 10000 elements")
        << debug.toStyledString();
  }
  // At the bound the list is served.
  Json::Value params(Json::objectValue);
  params["gid"] = ok_gids;
  Json::Value answer = host.Call("KOVA.Core.Group", "get", params);
  ASSERT_TRUE(Succeeded(answer));
  EXPECT_EQ(answer["data"]["errors"].size(), kBound);
}

}  // namespace
}  // namespace kova::test
