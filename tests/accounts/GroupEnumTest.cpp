// KLIBGroupInfoEnumBySubstr over a real store: paging windows and totals,
// caseless substrings beyond ASCII, kinds and the domain restriction, the
// members of each record, what a callback's result does, and store faults.
#include <gtest/gtest.h>
#include <json/writer.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FaultCountdown.h"
#include "StoreView.h"
#include "TempStore.h"
#include "kova/account.h"
#include "kova/klib_error.h"

namespace kova::test {
namespace {

// Caseless order (by folded bytes): administrators, beta, Straße, users,
// zeta, Ärzte, ÉQUIPE.
constexpr const char* kFixture = R"json({
  "users": [{"name": "admin", "uid": 0}, {"name": "ann", "uid": 1001}],
  "groups": [
    {"name": "zeta", "gid": 1005, "members": []},
    {"name": "ÉQUIPE", "gid": 1006, "members": ["ann"]},
    {"name": "users", "gid": 100, "members": []},
    {"name": "Straße", "gid": 1003, "members": ["ann", "admin"]},
    {"name": "beta", "gid": 1002, "description": "b", "members": ["admin"]},
    {"name": "Ärzte", "gid": 1004, "members": []},
    {"name": "administrators", "gid": 0, "members": ["admin"]}
  ],
  "ldap": {"bound": true, "groups": [
    {"name": "ops@example.com", "gid": 500001, "members": ["kim@example.com"]},
    {"name": "dev@example.com", "gid": 500000, "members": []}
  ]},
  "domain": {"joined": true, "groups": [
    {"name": "CORP\\staff", "gid": 200001, "domain": "CORP", "members": ["CORP\\erin", "CORP\\frank"]},
    {"name": "LAB\\staff", "gid": 200002, "domain": "LAB", "members": []},
    {"name": "CORP\\Admins", "gid": 200000, "domain": "CORP", "members": ["CORP\\erin"]}
  ]}
})json";

using Names = std::vector<std::string>;

struct Seen {
  Names names;
  std::vector<uint32_t> gids;
  std::vector<AUTH_TYPE> types;
  std::vector<Names> members;
  std::string drop;      // the callback answers -1 for this group
  int stop_after = -1;   // the callback answers 1 after this many
  int calls = 0;
};

int Collect(GroupRecord* rec, void* reserved, void* ctx) {
  EXPECT_EQ(reserved, nullptr);
  auto* seen = static_cast<Seen*>(ctx);
  ++seen->calls;
  if (seen->drop == rec->name) return -1;
  seen->names.emplace_back(rec->name);
  seen->gids.push_back(rec->gid);
  seen->types.push_back(rec->type);
  Names members;
  for (char** m = rec->members; *m != nullptr; ++m) members.emplace_back(*m);
  seen->members.push_back(members);
  return seen->stop_after >= 0 && static_cast<int>(seen->names.size()) >= seen->stop_after;
}

class GroupEnumStore : public ::testing::Test {
 protected:
  GroupEnumStore() : store_(kFixture) { store_.UseInProcess(); }

  int Enum(int type, const char* domain, int offset, int limit, const char* substr, Seen* seen) {
    return KLIBGroupInfoEnumBySubstr(type, domain, offset, limit, substr, 1, Collect, seen);
  }

  TempStore store_;
};

struct PageCase {
  int type;
  const char* domain;
  int offset, limit;
  const char* substr;
  Names names;
  int total;
};

TEST_F(GroupEnumStore, PagesInCaselessOrderWithTheFullTotal) {
  const Names all = {"administrators", "beta", "Straße", "users", "zeta", "Ärzte", "ÉQUIPE"};
  const PageCase cases[] = {
      {AUTH_TYPE_LOCAL, nullptr, 0, -1, nullptr, all, 7},
      {AUTH_TYPE_LOCAL, "", 0, -1, "", all, 7},
      {AUTH_TYPE_LOCAL, nullptr, 1, 2, nullptr, {"beta", "Straße"}, 7},
      {AUTH_TYPE_LOCAL, nullptr, 5, 10, nullptr, {"Ärzte", "ÉQUIPE"}, 7},
      {AUTH_TYPE_LOCAL, nullptr, 3, 0, nullptr, {}, 7},
      {AUTH_TYPE_LOCAL, nullptr, 7, -1, nullptr, {}, 7},
      {AUTH_TYPE_LOCAL, nullptr, 1000, 5, nullptr, {}, 7},
      // The substring filters before the window is taken.
      {AUTH_TYPE_LOCAL, nullptr, 0, -1, "E", {"beta", "Straße", "users", "zeta", "Ärzte", "ÉQUIPE"}, 6},
      {AUTH_TYPE_LOCAL, nullptr, 2, 2, "e", {"users", "zeta"}, 6},
      // Beyond ASCII letter case: Ä/ä, É/é and ß folding to ss.
      {AUTH_TYPE_LOCAL, nullptr, 0, -1, "äRZ", {"Ärzte"}, 1},
      {AUTH_TYPE_LOCAL, nullptr, 0, -1, "équipe", {"ÉQUIPE"}, 1},
      {AUTH_TYPE_LOCAL, nullptr, 0, -1, "STRASSE", {"Straße"}, 1},
      {AUTH_TYPE_LOCAL, nullptr, 0, -1, "ß", {"Straße"}, 1},
      {AUTH_TYPE_LOCAL, nullptr, 0, -1, "nothing", {}, 0},
      // SQL text in the needle is only text.
      {AUTH_TYPE_LOCAL, nullptr, 0, -1, "' OR 1=1 --", {}, 0},
      {AUTH_TYPE_LDAP, nullptr, 0, -1, nullptr, {"dev@example.com", "ops@example.com"}, 2},
      {AUTH_TYPE_LDAP, nullptr, 0, -1, "OPS", {"ops@example.com"}, 1},
      {AUTH_TYPE_DOMAIN, nullptr, 0, -1, nullptr, {"CORP\\Admins", "CORP\\staff", "LAB\\staff"}, 3},
      {AUTH_TYPE_DOMAIN, "corp", 0, -1, nullptr, {"CORP\\Admins", "CORP\\staff"}, 2},
      {AUTH_TYPE_DOMAIN, "LAB", 0, -1, "STAFF", {"LAB\\staff"}, 1},
      {AUTH_TYPE_DOMAIN, "CORP", 1, 5, nullptr, {"CORP\\staff"}, 2},
      {AUTH_TYPE_DOMAIN, "NOWHERE", 0, -1, nullptr, {}, 0},
      // Kinds together share one order; the domain restricts domain groups only.
      {AUTH_TYPE_LOCAL | AUTH_TYPE_LDAP, nullptr, 0, 3, nullptr, {"administrators", "beta", "dev@example.com"}, 9},
      {AUTH_TYPE_LOCAL | AUTH_TYPE_DOMAIN, "LAB", 0, -1, "staff", {"LAB\\staff"}, 1},
      {AUTH_TYPE_LOCAL | AUTH_TYPE_DOMAIN | AUTH_TYPE_LDAP, "LAB", 0, 0, nullptr, {}, 10},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " '" + (c.domain ? c.domain : "(null)") + "' " +
                 std::to_string(c.offset) + "/" + std::to_string(c.limit) + " '" +
                 (c.substr ? c.substr : "(null)") + "'");
    Seen seen;
    EXPECT_EQ(Enum(c.type, c.domain, c.offset, c.limit, c.substr, &seen), c.total);
    EXPECT_EQ(seen.names, c.names);
  }
}

TEST_F(GroupEnumStore, RecordsCarryNumberKindAndMembers) {
  Seen local;
  ASSERT_EQ(Enum(AUTH_TYPE_LOCAL, nullptr, 1, 2, nullptr, &local), 7);
  EXPECT_EQ(local.gids, (std::vector<uint32_t>{1002, 1003}));
  EXPECT_EQ(local.types, (std::vector<AUTH_TYPE>{AUTH_TYPE_LOCAL, AUTH_TYPE_LOCAL}));
  EXPECT_EQ(local.members, (std::vector<Names>{{"admin"}, {"ann", "admin"}}));

  Seen mixed;
  ASSERT_EQ(Enum(AUTH_TYPE_DOMAIN | AUTH_TYPE_LDAP, "CORP", 0, -1, "s", &mixed), 3);
  EXPECT_EQ(mixed.names, (Names{"CORP\\Admins", "CORP\\staff", "ops@example.com"}));
  EXPECT_EQ(mixed.types,
            (std::vector<AUTH_TYPE>{AUTH_TYPE_DOMAIN, AUTH_TYPE_DOMAIN, AUTH_TYPE_LDAP}));
  EXPECT_EQ(mixed.members,
            (std::vector<Names>{{"CORP\\erin"}, {"CORP\\erin", "CORP\\frank"}, {"kim@example.com"}}));
}

TEST_F(GroupEnumStore, NegativeCallbackDropsTheGroupPositiveStops) {
  Seen dropping;
  dropping.drop = "beta";
  EXPECT_EQ(Enum(AUTH_TYPE_LOCAL, nullptr, 0, 3, nullptr, &dropping), 7);
  EXPECT_EQ(dropping.names, (Names{"administrators", "Straße"}));
  EXPECT_EQ(dropping.calls, 3);

  Seen stopping;
  stopping.stop_after = 2;
  EXPECT_EQ(Enum(AUTH_TYPE_LOCAL, nullptr, 0, -1, nullptr, &stopping), 7);
  EXPECT_EQ(stopping.names, (Names{"administrators", "beta"}));
  EXPECT_EQ(stopping.calls, 2);
}

TEST_F(GroupEnumStore, RefusesBadArguments) {
  struct Case {
    int type, offset, limit;
    bool callback;
  };
  const Case cases[] = {{0, 0, -1, true},  {4, 0, -1, true},  {AUTH_TYPE_LOCAL | 16, 0, -1, true},
                        {1, -1, -1, true}, {1, 0, -2, true},  {1, 0, -1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.offset) + " " +
                 std::to_string(c.limit) + (c.callback ? "" : " no callback"));
    Seen seen;
    EXPECT_EQ(KLIBGroupInfoEnumBySubstr(c.type, nullptr, c.offset, c.limit, nullptr, 1,
                                        c.callback ? Collect : nullptr, &seen),
              -1);
    EXPECT_EQ(KLIBCErrGet(), KLIB_ERR_PARAM);
    EXPECT_EQ(seen.calls, 0);
  }
}

// Fail the n-th store step for n = 1, 2, ... until a run injects nothing: a
// failed run reports the store error and delivers nothing at all.
TEST_F(GroupEnumStore, StoreFaultDeliversNothing) {
  for (StepFaultCountdown faults; faults.Next();) {
    SCOPED_TRACE(faults.n());
    Seen seen;
    const int rc = faults.Run(
        [&] { return Enum(AUTH_TYPE_LOCAL | AUTH_TYPE_DOMAIN, nullptr, 1, 4, nullptr, &seen); });
    if (!faults.fired()) {
      EXPECT_EQ(rc, 10);
      EXPECT_EQ(seen.names, (Names{"beta", "CORP\\Admins", "CORP\\staff", "LAB\\staff"}));
      continue;
    }
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(KLIBCErrGet(), KLIB_ERR_STORE);
    EXPECT_EQ(seen.calls, 0);
  }
}

TEST_F(GroupEnumStore, InjectedFailureIsReported) {
  store_.Import(std::string(kFixture).insert(1, R"("failures": {"KLIBGroupInfoEnumBySubstr": 768},)"));
  Seen seen;
  EXPECT_EQ(Enum(AUTH_TYPE_LOCAL, nullptr, 0, -1, nullptr, &seen), -1);
  EXPECT_EQ(KLIBCErrGet(), KLIB_ERR_STORE);
  EXPECT_EQ(seen.calls, 0);
}

// What a callback's description lookups answer while the page is being
// delivered: a listed group's from the page's own read (another
// connection's later change shows from the next call on), what this thread
// writes at once, and a group the page does not list from the store.
struct Lookups {
  std::string path;
  std::vector<std::string> seen;  // "beta" and "zeta" as each call gave them
};

std::string DescriptionOf(const char* name) {
  char* desc = nullptr;
  if (KOVAGroupDescGet(name, &desc, nullptr) < 0) return "error " + std::to_string(KLIBCErrGet());
  std::string text = desc;
  std::free(desc);
  return text;
}

int LookUp(GroupRecord* rec, void*, void* ctx) {
  auto* lookups = static_cast<Lookups*>(ctx);
  if (std::string(rec->name) != "beta") return 0;
  StoreView other(lookups->path);
  EXPECT_EQ(other.Exec("UPDATE groups SET description = 'elsewhere' WHERE fold = 'beta'"), "");
  EXPECT_EQ(other.Exec("UPDATE groups SET description = 'z elsewhere' WHERE fold = 'zeta'"), "");
  lookups->seen.push_back(DescriptionOf("BETA"));
  lookups->seen.push_back(DescriptionOf("zeta"));
  EXPECT_EQ(KOVALocalAccountGroupDescSet("beta", "mine"), 0);
  lookups->seen.push_back(DescriptionOf("beta"));
  return 1;
}

TEST_F(GroupEnumStore, CallbackLookupsAnswerFromThePageUntilTheThreadWrites) {
  Lookups lookups{store_.store_path(), {}};
  ASSERT_EQ(KLIBGroupInfoEnumBySubstr(AUTH_TYPE_LOCAL, nullptr, 0, 2, nullptr, 1, LookUp, &lookups),
            7);
  EXPECT_EQ(lookups.seen, (std::vector<std::string>{"b", "z elsewhere", "mine"}));
  EXPECT_EQ(DescriptionOf("beta"), "mine");
}

// A page longer than the members are read for at a time: every record
// still holds its own group's members, in their order.
TEST(GroupEnumLongPage, EachRecordHoldsItsOwnMembers) {
  constexpr int kGroups = 250;
  Json::Value fixture(Json::objectValue);
  fixture["config"]["maxgroups"] = std::to_string(kGroups);
  fixture["users"][0]["name"] = "admin";
  fixture["users"][0]["uid"] = 0;
  for (int i = 0; i < kGroups; ++i) {
    Json::Value g(Json::objectValue);
    char name[16];
    std::snprintf(name, sizeof name, "g%03d", i);
    g["name"] = name;
    g["gid"] = 2000 + i;
    g["members"] = Json::Value(Json::arrayValue);
    // None, one or two members, named after the group, the second first.
    for (int m = i % 3; m > 0; --m) g["members"].append(std::string(name) + "-m" + std::to_string(m));
    fixture["groups"].append(g);
  }
  TempStore store(Json::FastWriter().write(fixture));
  store.UseInProcess();
  Seen seen;
  ASSERT_EQ(KLIBGroupInfoEnumBySubstr(AUTH_TYPE_LOCAL, nullptr, 0, -1, nullptr, 1, Collect, &seen),
            kGroups);
  ASSERT_EQ(seen.names.size(), static_cast<size_t>(kGroups));
  for (int i = 0; i < kGroups; ++i) {
    SCOPED_TRACE(seen.names[i]);
    Names expected;
    for (int m = i % 3; m > 0; --m) expected.push_back(seen.names[i] + "-m" + std::to_string(m));
    EXPECT_EQ(seen.members[i], expected);
  }
}

}  // namespace
}  // namespace kova::test
