// Local group writes through the exported functions, over a real store in a
// temp folder: name rules and their order, number allocation, the group limit
// inside the write transaction, rename and delete, and failed writes leaving
// no trace.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FaultCountdown.h"
#include "StoreView.h"
#include "TempStore.h"
#include "kova/account.h"
#include "kova/klib_error.h"

namespace kova::test {
namespace {

using Names = std::vector<std::string>;

struct RecordFree {
  void operator()(GroupRecord* g) const { KOVAGroupFree(g); }
};
using Record = std::unique_ptr<GroupRecord, RecordFree>;

// Base: "administrators" (0), "users" (101), "staff" (1000) with two members,
// one domain group and one LDAP group.
constexpr const char* kFixture = R"json({
  "users": [{"name": "admin", "uid": 0, "description": "", "enabled": true},
            {"name": "ann", "uid": 1000, "description": "", "enabled": true}],
  "groups": [
    {"name": "administrators", "gid": 0, "description": "", "members": ["admin"]},
    {"name": "users", "gid": 101, "description": "", "members": []},
    {"name": "staff", "gid": 1000, "description": "Office staff", "members": ["ann", "Bob"]}
  ],
  "ldap": {"bound": true,
           "groups": [{"name": "eng@corp", "gid": 500000, "description": "", "members": []}],
           "users": []},
  "domain": {"joined": true,
             "groups": [{"name": "CORP\\staff", "gid": 200000, "domain": "CORP", "members": []}],
             "users": []}
})json";

// The base fixture with "maxgroups" set to `limit`.
std::string WithLimit(const std::string& limit) {
  Json::Value fixture = ParseJson(kFixture);
  fixture["config"]["maxgroups"] = limit;
  return fixture.toStyledString();
}

// 0 on success, else the library error number.
int Outcome(int rc) { return rc < 0 ? KLIBCErrGet() : 0; }

class GroupWrite : public ::testing::Test {
 protected:
  explicit GroupWrite(const std::string& fixture = kFixture) : store_(fixture) {
    store_.UseInProcess();
  }

  // Creates `name` as the module does: a record, then the store call.
  int Create(const std::string& name, uint32_t gid = KOVA_GID_ANY, const Names& members = {},
             uint32_t* assigned = nullptr) {
    std::vector<const char*> list;
    for (const std::string& m : members) list.push_back(m.c_str());
    list.push_back(nullptr);
    GroupRecord* raw = nullptr;
    if (KOVAGroupAlloc(&raw, name.c_str(), gid, list.data()) != 0) return KLIBCErrGet();
    Record rec(raw);
    int rc = Outcome(KOVALocalAccountGroupSet(nullptr, rec.get()));
    if (rc == 0 && assigned) *assigned = rec->gid;
    return rc;
  }

  // Renames `old_name` to `new_name` with the stored members, or `members`.
  int Rename(const std::string& old_name, const std::string& new_name,
             const Names* members = nullptr) {
    GroupRecord* raw = nullptr;
    if (KOVAGroupGet(old_name.c_str(), &raw) < 0) return KLIBCErrGet();
    Record rec(raw);
    std::string name = new_name;
    std::vector<char*> list;
    std::vector<std::string> copies = members ? *members : Names{};
    for (std::string& m : copies) list.push_back(&m[0]);
    list.push_back(nullptr);
    char* library_name = rec->name;
    char** library_members = rec->members;
    rec->name = &name[0];
    if (members) rec->members = list.data();
    int rc = Outcome(KOVALocalAccountGroupSet(old_name.c_str(), rec.get()));
    rec->name = library_name;
    rec->members = library_members;
    return rc;
  }

  int Delete(const Names& names) {
    std::vector<const char*> list;
    for (const std::string& n : names) list.push_back(n.c_str());
    return Outcome(KOVALocalAccountGroupDelete(list.data(), static_cast<int>(list.size())));
  }

  // The local groups and their member rows, read on a connection of our own.
  std::string Dump() const {
    StoreView view(store_.store_path());
    // By name, not row id: a server's ids are not given back by a rollback.
    return view.Dump("SELECT name, fold, gid, description FROM groups ORDER BY fold") +
           view.Dump("SELECT g.fold, m.pos, m.name, m.fold FROM group_members m JOIN groups g"
                     " ON g.id = m.group_id ORDER BY g.fold, m.pos");
  }

  // The members of a local group as the library gives them.
  Names Members(const std::string& group) {
    GroupRecord* raw = nullptr;
    if (KOVAGroupGet(group.c_str(), &raw) < 0) return {"<no group>"};
    Record rec(raw);
    Names out;
    for (char** m = rec->members; *m; ++m) out.emplace_back(*m);
    return out;
  }

  std::string Description(const std::string& group) {
    char* text = nullptr;
    int len = 0;
    if (KOVAGroupDescGet(group.c_str(), &text, &len) < 0) return "<no group>";
    std::string out = text ? text : "";
    free(text);
    return out;
  }

  uint32_t Gid(const std::string& group) {
    uint32_t gid = 0;
    EXPECT_EQ(KOVAGroupGetGID(group.c_str(), &gid), 0) << group;
    return gid;
  }

  void SetLimit(const std::string& value) { store_.Import(WithLimit(value)); }

  TempStore store_;
};

TEST_F(GroupWrite, TotalNumCountsTheKindsInTheFlags) {
  struct Case {
    int type;
    int count;
  } cases[] = {{AUTH_TYPE_LOCAL, 3},     {AUTH_TYPE_DOMAIN, 1}, {AUTH_TYPE_LDAP, 1},
               {AUTH_TYPE_LOCAL | AUTH_TYPE_LDAP, 4},
               {AUTH_TYPE_LOCAL | AUTH_TYPE_DOMAIN | AUTH_TYPE_LDAP, 5},
               {0, 0},                   {0x40, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(KOVAGroupTotalNum(c.type), c.count);
  }
}

TEST_F(GroupWrite, AllocBuildsALocalRecordWithoutTouchingTheStore) {
  const std::string before = Dump();
  const char* members[] = {"ann", "zed", nullptr};
  GroupRecord* raw = nullptr;
  ASSERT_EQ(KOVAGroupAlloc(&raw, "a/b", 7, members), 0);  // names are judged when stored
  Record rec(raw);
  EXPECT_STREQ(rec->name, "a/b");
  EXPECT_EQ(rec->gid, 7u);
  EXPECT_EQ(rec->type, AUTH_TYPE_LOCAL);
  ASSERT_STREQ(rec->members[0], "ann");
  ASSERT_STREQ(rec->members[1], "zed");
  EXPECT_EQ(rec->members[2], nullptr);

  GroupRecord* none = nullptr;
  ASSERT_EQ(KOVAGroupAlloc(&none, "empty", 7, nullptr), 0);
  Record empty(none);
  ASSERT_NE(empty->members, nullptr);
  EXPECT_EQ(empty->members[0], nullptr);

  EXPECT_NE(KOVAGroupAlloc(nullptr, "x", 7, nullptr), 0);
  GroupRecord* untouched = nullptr;
  EXPECT_NE(KOVAGroupAlloc(&untouched, nullptr, 7, nullptr), 0);
  EXPECT_EQ(untouched, nullptr);
  EXPECT_EQ(Dump(), before);
}

// Each refusal for its first reason, in the order invalid, reserved, in use,
// limit: the fixture's limit is set to the current count, so only a name
// that passes every earlier check reaches 0x1900.
struct NameCase {
  std::string name;
  int error;
};
class CreateNameOrder : public GroupWrite, public ::testing::WithParamInterface<NameCase> {};

TEST_P(CreateNameOrder, FirstReasonWins) {
  SetLimit("3");
  const std::string before = Dump();
  EXPECT_EQ(Create(GetParam().name), GetParam().error);
  EXPECT_EQ(Dump(), before);
}
INSTANTIATE_TEST_SUITE_P(
    Names, CreateNameOrder,
    ::testing::Values(NameCase{"", KLIB_ERR_BAD_NAME}, NameCase{"a/b", KLIB_ERR_BAD_NAME},
                      NameCase{"x@corp", KLIB_ERR_BAD_NAME},
                      NameCase{"CORP\\staff", KLIB_ERR_BAD_NAME},
                      NameCase{std::string(65, 'x'), KLIB_ERR_BAD_NAME},
                      NameCase{"tab\there", KLIB_ERR_BAD_NAME},
                      NameCase{"USERS", KLIB_ERR_RESERVED}, NameCase{"users", KLIB_ERR_RESERVED},
                      NameCase{"STAFF", KLIB_ERR_EXISTS},
                      NameCase{"Administrators", KLIB_ERR_EXISTS},
                      NameCase{"newcomers", KLIB_ERR_LIMIT}));

TEST_F(GroupWrite, CreateStoresNameMembersAndAnEmptyDescription) {
  uint32_t gid = 0;
  ASSERT_EQ(Create("Crew", KOVA_GID_ANY, {"ann", "Zoë"}, &gid), 0);
  EXPECT_EQ(gid, 1001u);  // staff holds 1000
  EXPECT_EQ(Gid("crew"), 1001u);
  EXPECT_EQ(Members("CREW"), (Names{"ann", "Zoë"}));
  EXPECT_EQ(Description("Crew"), "");
  EXPECT_EQ(KOVAGroupTotalNum(AUTH_TYPE_LOCAL), 4);
}

// Numbers: one above the highest from 1000 up, below 4294967295; numbers
// below 1000 and the domain's and LDAP's numbers do not count.
class GidAllocation : public ::testing::Test {};

TEST_F(GidAllocation, TakesOneAboveTheHighestLocalNumberFrom1000) {
  struct Case {
    std::string gids;  // the local groups' numbers, as JSON
    int64_t expected;  // -1: no number is left (0x1900)
  } cases[] = {
      {"[0, 100, 999]", 1000},
      {"[]", 1000},
      {"[1000]", 1001},
      {"[1000, 1005, 1002]", 1006},
      {"[5000, 70000]", 70001},
      {"[4294967293]", 4294967294},
      {"[4294967294]", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gids);
    Json::Value gids = ParseJson(c.gids);
    Json::Value fixture = ParseJson(R"json({"groups": [],
      "domain": {"groups": [{"name": "CORP\\big", "gid": 3000000, "members": []}]}})json");
    for (Json::ArrayIndex i = 0; i < gids.size(); ++i) {
      Json::Value g;
      g["name"] = "g" + std::to_string(i);
      g["gid"] = gids[i];
      g["description"] = "";
      g["members"] = Json::Value(Json::arrayValue);
      fixture["groups"].append(g);
    }
    TempStore store(fixture.toStyledString());
    store.UseInProcess();
    GroupRecord* raw = nullptr;
    ASSERT_EQ(KOVAGroupAlloc(&raw, "fresh", KOVA_GID_ANY, nullptr), 0);
    Record rec(raw);
    int rc = KOVALocalAccountGroupSet(nullptr, rec.get());
    if (c.expected < 0) {
      EXPECT_LT(rc, 0);
      EXPECT_EQ(KLIBCErrGet(), KLIB_ERR_LIMIT);
      continue;
    }
    ASSERT_EQ(rc, 0);
    uint32_t gid = 0;
    ASSERT_EQ(KOVAGroupGetGID("fresh", &gid), 0);
    EXPECT_EQ(gid, static_cast<uint32_t>(c.expected));
    EXPECT_EQ(rec->gid, gid);
  }
}

TEST_F(GroupWrite, CreateKeepsAGivenNumberUnlessItIsTaken) {
  EXPECT_EQ(Create("fixed", 4242), 0);
  EXPECT_EQ(Gid("fixed"), 4242u);
  EXPECT_EQ(Create("clash", 1000), KLIB_ERR_EXISTS);  // staff's number
}

TEST_F(GroupWrite, LimitIsReadFromTheConfigurationLikeStrtol) {
  struct Case {
    std::string value;
    int creatable;  // how many more groups the limit lets in (3 exist)
  } cases[] = {{"5", 2}, {"3", 0}, {"  4", 1}, {"4abc", 1}, {"abc", 0}, {"", 0}, {"-1", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("maxgroups=" + c.value);
    TempStore store(WithLimit(c.value));
    store.UseInProcess();
    int made = 0;
    for (int i = 0; i < 3; ++i) {
      GroupRecord* raw = nullptr;
      ASSERT_EQ(KOVAGroupAlloc(&raw, ("extra" + std::to_string(i)).c_str(), KOVA_GID_ANY,
                               nullptr), 0);
      Record rec(raw);
      if (KOVALocalAccountGroupSet(nullptr, rec.get()) == 0) {
        ++made;
      } else {
        EXPECT_EQ(KLIBCErrGet(), KLIB_ERR_LIMIT);
      }
    }
    EXPECT_EQ(made, c.creatable);
  }
}

TEST_F(GroupWrite, LimitDefaultsTo128) {
  Json::Value fixture = ParseJson(kFixture);
  for (int i = 0; i < 124; ++i) {
    Json::Value g;
    g["name"] = "bulk" + std::to_string(i);
    g["gid"] = 2000 + i;
    g["description"] = "";
    g["members"] = Json::Value(Json::arrayValue);
    fixture["groups"].append(g);
  }
  store_.Import(fixture.toStyledString());
  ASSERT_EQ(KOVAGroupTotalNum(AUTH_TYPE_LOCAL), 127);
  EXPECT_EQ(Create("the128th"), 0);
  EXPECT_EQ(Create("the129th"), KLIB_ERR_LIMIT);
}

// Several processes create distinct groups at once with room for only some:
// the count is taken inside each creating transaction, so exactly the limit
// is reached and never passed.
TEST_F(GroupWrite, ConcurrentCreatorsNeverPassTheLimit) {
  SetLimit("8");  // 3 exist: room for 5
  constexpr int kWriters = 6;
  constexpr int kEach = 4;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      store_.UseInProcess();  // a connection of the child's own
      int refused_otherwise = 0;
      for (int i = 0; i < kEach; ++i) {
        std::string name = "w" + std::to_string(w) + "_" + std::to_string(i);
        int rc = Create(name);
        if (rc != 0 && rc != KLIB_ERR_LIMIT) ++refused_otherwise;
      }
      _exit(refused_otherwise == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(KOVAGroupTotalNum(AUTH_TYPE_LOCAL), 8);
}

TEST_F(GroupWrite, RenameKeepsNumberDescriptionAndTakesTheRecordsMembers) {
  Names members = {"Bob", "carl", "ann"};
  ASSERT_EQ(Rename("staff", "crew", &members), 0);
  EXPECT_EQ(Gid("crew"), 1000u);
  EXPECT_EQ(Description("crew"), "Office staff");
  EXPECT_EQ(Members("crew"), members);  // the record's order, names as given
  EXPECT_EQ(Description("staff"), "<no group>");
  EXPECT_EQ(Members("administrators"), (Names{"admin"}));  // other groups' rows untouched
}

TEST_F(GroupWrite, RenameWithTheFetchedRecordKeepsTheMembers) {
  ASSERT_EQ(Rename("staff", "crew"), 0);
  EXPECT_EQ(Members("crew"), (Names{"ann", "Bob"}));
}

TEST_F(GroupWrite, RenameJudgesNewNameThenOldThenUse) {
  struct Case {
    std::string old_name;
    std::string new_name;
    int error;
  } cases[] = {
      {"staff", "a:b", KLIB_ERR_BAD_NAME},      {"nobody", "a:b", KLIB_ERR_BAD_NAME},
      {"staff", "Users", KLIB_ERR_RESERVED},    {"nobody", "crew", KLIB_ERR_NOT_FOUND},
      {"CORP\\staff", "crew", KLIB_ERR_NOT_FOUND},
      {"staff", "ADMINISTRATORS", KLIB_ERR_EXISTS},
  };
  const std::string before = Dump();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.old_name + " -> " + c.new_name);
    GroupRecord* raw = nullptr;
    ASSERT_EQ(KOVAGroupAlloc(&raw, c.new_name.c_str(), 1000, nullptr), 0);
    Record rec(raw);
    EXPECT_EQ(Outcome(KOVALocalAccountGroupSet(c.old_name.c_str(), rec.get())), c.error);
  }
  EXPECT_EQ(Dump(), before);
}

TEST_F(GroupWrite, RenameOntoItselfInAnyCaseIsAllowed) {
  ASSERT_EQ(Rename("staff", "staff"), 0);
  ASSERT_EQ(Rename("staff", "STAFF"), 0);
  GroupRecord* raw = nullptr;
  ASSERT_EQ(KOVAGroupGet("staff", &raw), 0);
  Record rec(raw);
  EXPECT_STREQ(rec->name, "STAFF");
  EXPECT_EQ(rec->gid, 1000u);
}

// The groups init makes keep their names and stay; their members and
// descriptions may change.
TEST_F(GroupWrite, BuiltinGroupsKeepTheirNamesAndStay) {
  const std::string before = Dump();
  struct Case {
    std::string old_name;
    std::string new_name;
  } renames[] = {{"administrators", "admins"}, {"ADMINISTRATORS", "Administrators"},
                 {"users", "crew"}, {"Users", "USERS"}};
  for (const Case& c : renames) {
    SCOPED_TRACE(c.old_name + " -> " + c.new_name);
    EXPECT_EQ(Rename(c.old_name, c.new_name), KLIB_ERR_RESERVED);
  }
  EXPECT_EQ(Dump(), before);

  // A member write hands the stored name back: allowed.
  Names members = {"admin", "ann"};
  EXPECT_EQ(Rename("administrators", "administrators", &members), 0);
  EXPECT_EQ(Members("administrators"), members);
  EXPECT_EQ(Outcome(KOVALocalAccountGroupDescSet("administrators", "Appliance admins")), 0);

  // Deleting: the others go, the built-in ones stay, the result counts them.
  const char* one[] = {"administrators"};
  EXPECT_EQ(KOVALocalAccountGroupDelete(one, 1), 1);
  EXPECT_EQ(KLIBCErrGet(), KLIB_ERR_RESERVED);
  const char* mixed[] = {"Administrators", "staff", "USERS"};
  EXPECT_EQ(KOVALocalAccountGroupDelete(mixed, 3), 2);
  EXPECT_EQ(KLIBCErrGet(), KLIB_ERR_RESERVED);
  EXPECT_EQ(Description("staff"), "<no group>");
  EXPECT_EQ(Description("administrators"), "Appliance admins");
  EXPECT_EQ(Members("users"), Names{});
  EXPECT_EQ(KOVAGroupTotalNum(AUTH_TYPE_LOCAL), 2);
}

TEST_F(GroupWrite, DescriptionSetAndUnknownGroup) {
  EXPECT_EQ(Outcome(KOVALocalAccountGroupDescSet("STAFF", "Front office")), 0);
  EXPECT_EQ(Description("staff"), "Front office");
  EXPECT_EQ(Outcome(KOVALocalAccountGroupDescSet("staff", "")), 0);
  EXPECT_EQ(Description("staff"), "");
  EXPECT_EQ(Outcome(KOVALocalAccountGroupDescSet("nobody", "x")), KLIB_ERR_NOT_FOUND);
  EXPECT_EQ(Outcome(KOVALocalAccountGroupDescSet("eng@corp", "x")), KLIB_ERR_NOT_FOUND);
}

TEST_F(GroupWrite, DeleteTakesMembershipsAndSkipsOthersAndRepeats) {
  ASSERT_EQ(Delete({"Staff", "nobody", "staff", "CORP\\staff", "eng@corp", ""}), 0);
  EXPECT_EQ(Description("staff"), "<no group>");
  EXPECT_EQ(KOVAGroupTotalNum(AUTH_TYPE_LOCAL), 2);
  EXPECT_EQ(KOVAGroupTotalNum(AUTH_TYPE_DOMAIN | AUTH_TYPE_LDAP), 2);
  EXPECT_EQ(Dump().find("|ann|"), std::string::npos);  // staff's member rows went too
  EXPECT_EQ(Delete({}), 0);
  EXPECT_EQ(Outcome(KOVALocalAccountGroupDelete(nullptr, 1)), KLIB_ERR_PARAM);
  EXPECT_EQ(Outcome(KOVALocalAccountGroupDelete(nullptr, -1)), KLIB_ERR_PARAM);
}

TEST_F(GroupWrite, DeleteOfManyIsOneTransaction) {
  ASSERT_EQ(Create("one"), 0);
  ASSERT_EQ(Create("two"), 0);
  ASSERT_EQ(Delete({"one", "staff", "two"}), 0);
  EXPECT_EQ(KOVAGroupTotalNum(AUTH_TYPE_LOCAL), 2);
}

// Fail the n-th store step for n = 1, 2, ... until a run injects nothing,
// once or from then on: each run ends in success, or in an error with the
// store as it was, and the thread's next call finds its connection usable.
TEST_F(GroupWrite, FailedWritesLeaveNoTrace) {
  struct Write {
    const char* what;
    std::function<int()> run;
  };
  const Names members = {"zed", "ann"};
  const Names added = {"ann", "Bob", "carl"}, removed = {"Bob"}, reordered = {"Bob", "ann"};
  const Write writes[] = {
      {"create", [this] { return Create("crew", KOVA_GID_ANY, {"ann", "bob"}); }},
      {"rename", [this, &members] { return Rename("staff", "crew", &members); }},
      {"add a member", [this, &added] { return Rename("staff", "staff", &added); }},
      {"remove a member", [this, &removed] { return Rename("staff", "staff", &removed); }},
      {"reorder members", [this, &reordered] { return Rename("staff", "staff", &reordered); }},
      {"describe", [] { return Outcome(KOVALocalAccountGroupDescSet("staff", "changed")); }},
      {"delete", [this] { return Delete({"staff", "administrators"}); }},
  };
  const std::string seed = Dump();
  using accounts::StepFault;
  for (const StepFault mode : {StepFault::kOnce, StepFault::kFromThenOn}) {
    SCOPED_TRACE(mode == StepFault::kOnce ? "once" : "from then on");
    for (const Write& w : writes) {
      SCOPED_TRACE(w.what);
      for (StepFaultCountdown faults(100, mode); faults.Next();) {
        SCOPED_TRACE(faults.n());
        KOVAGroupTotalNum(AUTH_TYPE_LOCAL);  // this thread's connection is open already
        const int rc = faults.Run(w.run);
        if (!faults.fired()) {
          EXPECT_EQ(rc, 0);
          EXPECT_GT(faults.n(), 2) << "the write ran too few store steps to test";
          continue;
        }
        EXPECT_NE(rc, 0);
        EXPECT_EQ(Dump(), seed);
      }
      store_.Import(kFixture);
      ASSERT_EQ(Dump(), seed);
    }
  }
}

}  // namespace
}  // namespace kova::test
