// "KOVA.Core.Group" "create" through the built host and module over a temp
// store: refusals, the group limit, library failures, events and reload.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Host.h"
#include "SharedHost.h"
#include "TempStore.h"
#include "WriteStore.h"

namespace kova::test {
namespace {

using namespace kova::test::writes;  // NOLINT(google-build-using-namespace)

// Checks group creation from request to stored result: each test seeds the store, sends a create
// call to a host, then exports the store and compares groups, events and reloads with the answer.
// Most tests use the one suite host, so the seeding before each test is what keeps them
// independent. Tests that need other content, such as many groups or a forced library failure,
// seed again before calling. The concurrent test starts two more hosts on the same store, because
// the limit has to hold across hosts as well as across clients.
constexpr const char* kApi = "KOVA.Core.Group";

// "administrators", "users" and "staff": three local groups.
Json::Value BaseFixture() {
  return ParseJson(R"json({
    "users": [{"name": "admin", "uid": 0, "description": "", "enabled": true}],
    "groups": [
      {"name": "administrators", "gid": 0, "description": "", "members": ["admin"]},
      {"name": "users", "gid": 101, "description": "", "members": []},
      {"name": "staff", "gid": 1000, "description": "Office", "members": ["admin"]}
    ]})json");
}

// One host over one store for the whole suite; each case imports its own
// content first.
class GroupCreate : public SharedHostTest<GroupCreate> {
 public:
  static std::string Fixture() { return BaseFixture().toStyledString(); }
  // A short wait keeps the held-lock test quick: a create that cannot get the lock gives up after
  // about 200 ms.
  static std::vector<std::string> HostArgs() { return {"--lock-wait-ms", "200"}; }
  static std::string Api() { return kApi; }

 protected:
  // Runs before parameterized cases too, so a group stored by an earlier test can neither make a
  // name a duplicate nor shift the group count.
  void SetUp() override { Seed(BaseFixture()); }

  static Json::Value Create(const Json::Value& params) { return Call("create", params); }
};

TEST_F(GroupCreate, StoresTheGroupAndAnswersWithNameAndGid) {
  Json::Value params;
  params["name"] = "Crew";
  params["description"] = "Stage crew";
  Json::Value data = Data(Create(params));
  // Compares the whole member list, so an extra field in the answer fails too; JsonCpp returns the
  // names sorted, hence gid before name.
  EXPECT_EQ(data.getMemberNames(), (std::vector<std::string>{"gid", "name"}));
  EXPECT_EQ(data["name"], "Crew");
  // The highest gid in the fixture is 1000 (staff), so the new group is expected at 1001.
  EXPECT_EQ(data["gid"], 1001);

  Json::Value content = store_->Export();
  Json::Value crew = FindGroup(content, "Crew");
  EXPECT_EQ(crew["gid"], 1001);
  EXPECT_EQ(crew["description"], "Stage crew");
  EXPECT_EQ(crew["members"].size(), 0u);
  EXPECT_EQ(Events(content), (Lines{"0x11800601 Crew|||"}));
  EXPECT_EQ(Reloads(content), (std::vector<int>{8}));
}

TEST_F(GroupCreate, WithoutDescriptionTheDescriptionIsEmpty) {
  Json::Value params;
  params["name"] = "crew";
  ASSERT_TRUE(Succeeded(Create(params)));
  EXPECT_EQ(FindGroup(store_->Export(), "crew")["description"], "");
}

// Refusals a caller can reach; none leaves a group, an event or a reload.
struct Refusal {
  std::string what;
  std::string params;  // JSON
  int code;
};
class CreateRefusal : public GroupCreate, public ::testing::WithParamInterface<Refusal> {};

TEST_P(CreateRefusal, LeavesNothingBehind) {
  // Taken after SetUp has seeded the store, so the comparison below covers the seeded groups as
  // well as the refused one.
  const Json::Value before = store_->Export();
  EXPECT_EQ(ErrorCode(Create(ParseJson(GetParam().params))), GetParam().code);
  const Json::Value after = store_->Export();
  EXPECT_EQ(GroupNames(after), GroupNames(before));
  EXPECT_EQ(Events(after), Lines{});
  EXPECT_EQ(Reloads(after), std::vector<int>{});
}
// The codes separate a missing, empty or wrongly typed value (3201), a name with a refused
// character or 65 characters (3208), a reserved name (3207) and a name in use (3206). "users" is
// also stored in the fixture, so its cases show that 3207 wins over 3206. Both name checks ignore
// case. The first field becomes part of the test name, so it must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Refusals, CreateRefusal,
    ::testing::Values(
        Refusal{"NoName", R"({"description": "x"})", 3201},
        Refusal{"NameArray", R"({"name": ["crew"]})", 3201},
        Refusal{"NameObject", R"({"name": {"a": 1}})", 3201},
        Refusal{"DescriptionArray", R"({"name": "crew", "description": []})", 3201},
        Refusal{"EmptyName", R"({"name": ""})", 3201},
        Refusal{"NullName", R"({"name": null})", 3201},
        Refusal{"Slash", R"({"name": "a/b"})", 3208},
        Refusal{"AtSign", R"({"name": "crew@corp"})", 3208},
        Refusal{"Backslash", R"({"name": "CORP\\crew"})", 3208},
        Refusal{"TooLong", R"({"name": ")" + std::string(65, 'x') + R"("})", 3208},
        Refusal{"Users", R"({"name": "users"})", 3207},
        Refusal{"UsersCaps", R"({"name": "USERS"})", 3207},
        Refusal{"InUseOtherCase", R"({"name": "STAFF"})", 3206}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.what; });

// Tops the base fixture up to count groups. The index starts at the 3 groups already there, so a
// count of 127 adds bulk3 to bulk126 with gids 2003 to 2126; a count below 3 removes nothing.
Json::Value WithLocalGroups(int count, const std::string& maxgroups) {
  Json::Value fixture = BaseFixture();
  for (int i = static_cast<int>(fixture["groups"].size()); i < count; ++i) {
    Json::Value g;
    g["name"] = "bulk" + std::to_string(i);
    g["gid"] = 2000 + i;
    g["description"] = "";
    g["members"] = Json::Value(Json::arrayValue);
    fixture["groups"].append(g);
  }
  if (!maxgroups.empty()) fixture["config"]["maxgroups"] = maxgroups;
  return fixture;
}

// A create is refused once the existing groups reach the limit: 3 of 4 passes, 4 of 4 gives 3209.
// The text cases pin how the setting is read: "5x" still leaves room for a fourth group, while
// "abc" and "-3" refuse at 3 groups, so unreadable text does not fall back to the default of 128.
TEST_F(GroupCreate, GroupLimit) {
  struct Case {
    int existing;
    std::string maxgroups;  // "" leaves it unset (128)
    int code;
  } cases[] = {{127, "", 3200}, {128, "", 3209}, {3, "4", 3200}, {4, "4", 3209},
               {3, "abc", 3209}, {3, "", 3200},  {3, "5x", 3200}, {3, "-3", 3209}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.existing) + " existing, maxgroups '" + c.maxgroups + "'");
    Seed(WithLocalGroups(c.existing, c.maxgroups));
    Json::Value params;
    params["name"] = "newcomer";
    Json::Value answer = Create(params);
    EXPECT_EQ(Code(answer), c.code);
    Json::Value content = store_->Export();
    EXPECT_EQ(content["groups"].size(), static_cast<Json::ArrayIndex>(
                                            c.existing + (c.code == 3200 ? 1 : 0)));
  }
}

// Library failures made through the store's "failures": the answer, and what
// stays stored (nothing is rolled back once the group is stored).
TEST_F(GroupCreate, LibraryFailures) {
  // The rows follow the order of the work. A failure in the alloc or set call leaves nothing; one
  // in the description call leaves the group stored but without event or reload; one in
  // KOVAGroupGet comes after both, yet still turns the answer into 3211. Failures of the log or
  // reload call do not change the 3200 answer, and neither stops the other from happening.
  struct Case {
    std::string function;
    int number;
    int code;
    bool stored;
    Lines events;
    std::vector<int> reloads;
  } cases[] = {
      {"KOVAGroupAlloc", 0x0100, 3206, false, {}, {}},
      {"KOVALocalAccountGroupSet", 0x0300, 3211, false, {}, {}},
      {"KOVALocalAccountGroupSet", 0x0400, 3202, false, {}, {}},
      {"KOVALocalAccountGroupSet", 0x1234, 3299, false, {}, {}},
      {"KOVALocalAccountGroupDescSet", 0x1800, 3205, true, {}, {}},
      {"KOVAGroupGet", 0x0300, 3211, true, {"0x11800601 crew|||"}, {8}},
      {"KOVALogSet1", 0x0300, 3200, true, {}, {8}},
      {"KOVAServiceTypeReload", 0x0300, 3200, true, {"0x11800601 crew|||"}, {}},
  };
  for (const Case& c : cases) {
    // Prints the number in decimal, so 0x0300 appears as 768.
    SCOPED_TRACE(c.function + " fails with " + std::to_string(c.number));
    Json::Value fixture = BaseFixture();
    fixture["failures"][c.function] = c.number;
    Seed(fixture);
    Json::Value params;
    params["name"] = "crew";
    params["description"] = "Stage crew";
    Json::Value answer = Create(params);
    EXPECT_EQ(Code(answer), c.code);
    Json::Value content = store_->Export();
    EXPECT_EQ(FindGroup(content, "crew").isObject(), c.stored);
    EXPECT_EQ(Events(content), c.events);
    EXPECT_EQ(Reloads(content), c.reloads);
  }
}

TEST_F(GroupCreate, HeldGroupLockGives3202) {
  // Held until the test ends, so the request meets it for its whole wait.
  HeldGroupLock lock(*store_);
  Json::Value params;
  params["name"] = "crew";
  EXPECT_EQ(ErrorCode(Create(params)), 3202);
  EXPECT_FALSE(FindGroup(store_->Export(), "crew").isObject());
}

// Many clients at once, with room for fewer groups than they ask for: every
// answer is a success or 3209, and the store ends exactly at the limit.
TEST_F(GroupCreate, ConcurrentCreationsStopAtTheLimit) {
  Seed(WithLocalGroups(3, "10"));
  // Two hosts on the one store; a long lock wait, so no client gives up.
  Host first(*store_, {"--lock-wait-ms", "10000"});
  Host second(*store_, {"--lock-wait-ms", "10000"});
  constexpr int kClients = 6;
  constexpr int kEach = 3;
  // Sized up front and not resized later: each thread appends only to its own inner list, so no
  // mutex is needed.
  std::vector<std::vector<int>> codes(kClients);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    // The index is captured by value because the loop changes it while earlier threads run.
    clients.emplace_back([c, &codes, &first, &second] {
      Host& host = (c % 2 == 0) ? first : second;
      for (int i = 0; i < kEach; ++i) {
        Json::Value params;
        // Names differ per client and round (c0_0 to c5_2), so no request can fail as a duplicate.
        params["name"] = "c" + std::to_string(c) + "_" + std::to_string(i);
        Json::Value answer = host.Call(kApi, "create", params);
        codes[c].push_back(Code(answer));
      }
    });
  }
  // Must come before codes is read, and before the hosts that the threads use go out of scope.
  for (std::thread& t : clients) t.join();
  int created = 0;
  for (const std::vector<int>& list : codes) {
    for (int code : list) {
      EXPECT_TRUE(code == 3200 || code == 3209) << code;
      if (code == 3200) ++created;
    }
  }
  Json::Value content = store_->Export();
  EXPECT_EQ(content["groups"].size(), 10u);
  // The 3 seeded groups and the limit of 10 leave room for 7, so 11 of the 18 requests must get
  // 3209.
  EXPECT_EQ(created, 7);
  EXPECT_EQ(Events(content).size(), 7u);
}

}  // namespace
}  // namespace kova::test
