// Parallel member changes through one host: adds and removes of distinct
// users on one group, from many connections at once, lose none.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Host.h"
#include "MemberKit.h"
#include "TempStore.h"

namespace kova::test::members {
namespace {

// Twenty-four threads each send one change for the same group to one host. No two touch the same
// user, so whatever order the host takes them in, the result is the same, and a difference means
// one change overwrote another. After the join, the exported store must show the expected members,
// with one event and one reload per request.
constexpr int kUsers = 24;  // the first half is added, the second removed

// Starting at 100 keeps every name at three digits, so u100 to u123 sort as text in the order of
// i, which the expected list relies on.
std::string UserName(int i) { return "u" + std::to_string(100 + i); }

std::string Fixture() {
  Json::Value f(Json::objectValue);
  f["users"].append(ParseJson(R"({"name": "admin", "uid": 0})"));
  Json::Value team(Json::objectValue);
  team["name"] = "team";
  team["gid"] = 1000;
  team["members"] = Json::Value(Json::arrayValue);
  for (int i = 0; i < kUsers; ++i) {
    Json::Value u(Json::objectValue);
    u["name"] = UserName(i);
    u["uid"] = 2000 + i;
    f["users"].append(u);
    if (i >= kUsers / 2) team["members"].append(UserName(i));
  }
  f["groups"].append(ParseJson(R"({"name": "administrators", "gid": 0, "members": ["admin"]})"));
  f["groups"].append(team);
  return f.toStyledString();
}

TEST(MemberConcurrency, ParallelAddsAndRemovesLoseNone) {
  TempStore store(Fixture());
  Host host(store);
  std::vector<Json::Value> answers(kUsers);
  std::vector<std::thread> threads;
  for (int i = 0; i < kUsers; ++i) {
    threads.emplace_back([&, i] {
      Json::Value params(Json::objectValue);
      params["group"] = "team";
      params["name"] = UserName(i);
      // Each thread writes only its own element of a vector already at full size, so no lock is
      // needed.
      answers[i] = host.Call(kMemberApi, i < kUsers / 2 ? "add" : "remove", params);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kUsers; ++i) EXPECT_TRUE(Succeeded(answers[i])) << answers[i].toStyledString();

  Lines expected;
  for (int i = 0; i < kUsers / 2; ++i) expected.push_back(UserName(i));
  const Json::Value content = store.Export();
  EXPECT_EQ(StoredMembers(content, "team"), expected);
  EXPECT_EQ(EventLines(content).size(), static_cast<size_t>(kUsers));
  EXPECT_EQ(ReloadTypes(content).size(), static_cast<size_t>(kUsers));
}

}  // namespace
}  // namespace kova::test::members
