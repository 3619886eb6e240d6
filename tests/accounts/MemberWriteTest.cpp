// Member writes that touch only the rows that differ, the store's kept row
// counts, and the upgrade of a store from before both: the planner alone on
// a table of lists, then the exported write over a real store in a temp
// folder, judged by reading the file on a connection of our own.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "StoreView.h"
#include "TempStore.h"
#include "Testing.h"
#include "kova/account.h"
#include "kova/klib_error.h"
#include "store/MemberDiff.h"
#include "store/MemberMerge.h"
#include "store/Schema.h"

namespace kova::test {
namespace {

using kova::accounts::kMemberPositionGap;
using kova::accounts::MemberPlan;
using kova::accounts::MergeNameLists;
using kova::accounts::PlanMemberWrite;
using kova::accounts::StoredMember;
using Names = std::vector<std::string>;

// --- The planner --------------------------------------------------------

struct PlanCase {
  const char* what;
  Names stored;
  Names wanted;
  size_t deletes;
  size_t inserts;
};

// Applies `plan` to rows at spread positions and reads them back in order.
Names Apply(const Names& stored, const Names& wanted, const MemberPlan& plan) {
  std::map<int64_t, std::string> rows;
  for (size_t i = 0; i < stored.size(); ++i)
    rows[static_cast<int64_t>(i) * kMemberPositionGap] = stored[i];
  for (int64_t pos : plan.deletes) EXPECT_EQ(rows.erase(pos), 1u) << "no row at " << pos;
  for (const auto& in : plan.inserts)
    EXPECT_TRUE(rows.emplace(in.pos, wanted[in.index]).second) << "two rows at " << in.pos;
  Names out;
  for (const auto& kv : rows) out.push_back(kv.second);
  return out;
}

TEST(MemberPlan, WritesOnlyTheDifferencesAndReadsAsWanted) {
  const PlanCase cases[] = {
      {"unchanged", {"ann", "bob"}, {"ann", "bob"}, 0, 0},
      {"both empty", {}, {}, 0, 0},
      {"append", {"ann", "bob"}, {"ann", "bob", "carl"}, 0, 1},
      {"insert in the middle", {"ann", "carl"}, {"ann", "bob", "carl"}, 0, 1},
      {"insert in front", {"bob", "carl"}, {"ann", "bob", "carl"}, 0, 1},
      {"remove in the middle", {"ann", "bob", "carl"}, {"ann", "carl"}, 1, 0},
      {"remove all", {"ann", "bob"}, {}, 2, 0},
      {"from nothing", {}, {"ann", "bob", "carl"}, 0, 3},
      {"move one", {"ann", "bob", "carl"}, {"ann", "carl", "bob"}, 1, 1},
      {"reverse", {"a", "b", "c", "d"}, {"d", "c", "b", "a"}, 3, 3},
      {"another letter case is another name", {"ann", "bob"}, {"ann", "Bob"}, 1, 1},
      {"caseless twin dropped", {"ann", "ANN", "bob"}, {"ann", "bob"}, 1, 0},
      {"exact duplicate dropped", {"x", "x", "y"}, {"x", "y"}, 1, 0},
      {"duplicate added", {"x", "y"}, {"x", "x", "y"}, 0, 1},
      {"two runs", {"a", "c", "e"}, {"a", "b", "c", "d", "e", "f"}, 0, 3},
      {"all replaced", {"a", "b"}, {"c", "d"}, 2, 2},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<StoredMember> stored;
    for (size_t i = 0; i < c.stored.size(); ++i)
      stored.push_back(StoredMember{static_cast<int64_t>(i) * kMemberPositionGap, c.stored[i]});
    const std::vector<std::string_view> wanted(c.wanted.begin(), c.wanted.end());
    const MemberPlan plan = PlanMemberWrite(stored, wanted);
    ASSERT_FALSE(plan.respread);
    EXPECT_EQ(plan.deletes.size(), c.deletes);
    EXPECT_EQ(plan.inserts.size(), c.inserts);
    EXPECT_EQ(Apply(c.stored, c.wanted, plan), c.wanted);
  }
}

TEST(MemberPlan, NeighboursWithoutRoomAskForARespread) {
  const std::vector<StoredMember> stored = {{7, "ann"}, {8, "carl"}};
  const std::vector<std::string_view> wanted = {"ann", "bob", "carl"};
  EXPECT_TRUE(PlanMemberWrite(stored, wanted).respread);
  // Room for one between 7 and 9, not for two.
  const std::vector<StoredMember> roomy = {{7, "ann"}, {9, "carl"}};
  EXPECT_FALSE(PlanMemberWrite(roomy, wanted).respread);
  EXPECT_TRUE(PlanMemberWrite(roomy, {"ann", "bob", "bert", "carl"}).respread);
}

// --- The merge ----------------------------------------------------------

TEST(MemberMerge, AppliesOnlyTheCallersChangeToWhatIsStoredNow) {
  struct Case {
    const char* what;
    Names read, wanted, stored, merged;
  } cases[] = {
      {"nobody else wrote: the caller's list as given", {"b", "a"}, {"a", "c", "b"}, {"b", "a"},
       {"a", "c", "b"}},
      {"both added", {"a", "b"}, {"a", "b", "c"}, {"a", "b", "x"}, {"a", "b", "c", "x"}},
      {"an addition goes after its predecessor", {"a", "m"}, {"a", "b", "m"}, {"a", "m", "x"},
       {"a", "b", "m", "x"}},
      {"an addition with no predecessor goes first", {"m"}, {"a", "m"}, {"m", "x"},
       {"a", "m", "x"}},
      {"the caller removed, another added", {"a", "b"}, {"a"}, {"a", "b", "x"}, {"a", "x"}},
      {"another removed, the caller added", {"a", "b"}, {"a", "b", "c"}, {"a"}, {"a", "c"}},
      {"both removed different names", {"a", "b", "c"}, {"a", "c"}, {"a", "b"}, {"a"}},
      {"both added the same name in other cases", {"a"}, {"a", "carl"}, {"a", "Carl"},
       {"a", "Carl"}},
      {"a removal takes every spelling", {"ann", "b"}, {"b"}, {"ann", "ANN", "b", "x"}, {"b", "x"}},
      {"the stored order and spelling stay", {"b", "a"}, {"A", "B", "c"}, {"b", "a", "x"},
       {"b", "c", "a", "x"}},
      {"a twin the caller dropped while another wrote", {"ann", "ANN"}, {"ann"},
       {"ann", "ANN", "x"}, {"ann", "ANN", "x"}},
      {"the caller's own twins add once", {}, {"zed", "ZED"}, {"x"}, {"zed", "x"}},
      {"everything cleared meanwhile", {"a", "b"}, {"a", "b", "c"}, {}, {"c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string_view> read(c.read.begin(), c.read.end());
    const std::vector<std::string_view> wanted(c.wanted.begin(), c.wanted.end());
    const std::vector<std::string_view> stored(c.stored.begin(), c.stored.end());
    const std::vector<std::string_view> merged = MergeNameLists(read, wanted, stored);
    EXPECT_EQ(Names(merged.begin(), merged.end()), c.merged);
  }
}

// --- The store ----------------------------------------------------------

struct RecordFree {
  void operator()(GroupRecord* g) const { KOVAGroupFree(g); }
};
using Record = std::unique_ptr<GroupRecord, RecordFree>;

using Db = std::unique_ptr<StoreView>;

constexpr const char* kFixture = R"json({
  "users": [{"name": "admin", "uid": 0}, {"name": "ann", "uid": 1000}],
  "groups": [
    {"name": "administrators", "gid": 0, "members": ["admin"]},
    {"name": "staff", "gid": 1000, "members": ["ann", "Bob", "dora"]},
    {"name": "empty", "gid": 1001}
  ],
  "ldap": {"groups": [{"name": "eng@corp", "gid": 500000, "members": []}],
           "users": [{"name": "lu@corp", "uid": 500000}]},
  "domain": {"groups": [{"name": "CORP\\staff", "gid": 200000, "members": []}],
             "users": [{"name": "CORP\\erin", "uid": 300000}]}
})json";

class MemberWrite : public ::testing::Test {
 public:  // the case tables' steps reach in

  MemberWrite() : store_(kFixture) { store_.UseInProcess(); }

  Db Open() const { return std::make_unique<StoreView>(store_.store_path()); }

  // Writes `members` (and `name`) into `group` through a record read from
  // the store, as the module does.
  int Write(const std::string& group, const Names& members, const std::string& name = "") {
    GroupRecord* raw = nullptr;
    if (KOVAGroupGet(group.c_str(), &raw) < 0) return KLIBCErrGet();
    Record rec(raw);
    return WriteWith(rec.get(), group, members, name);
  }

  static int WriteWith(GroupRecord* rec, const std::string& group, const Names& members,
                       const std::string& name = "") {
    std::vector<std::string> copies = members;
    std::vector<char*> list;
    for (std::string& m : copies) list.push_back(&m[0]);
    list.push_back(nullptr);
    std::string new_name = name.empty() ? rec->name : name;
    char* own_name = rec->name;
    char** own_members = rec->members;
    rec->name = &new_name[0];
    rec->members = list.data();
    const int rc = KOVALocalAccountGroupSet(group.c_str(), rec);
    rec->name = own_name;
    rec->members = own_members;
    return rc < 0 ? KLIBCErrGet() : 0;
  }

  Names Members(const std::string& group) {
    GroupRecord* raw = nullptr;
    if (KOVAGroupGet(group.c_str(), &raw) < 0) return {"<no group>"};
    Record rec(raw);
    Names out;
    for (char** m = rec->members; *m; ++m) out.emplace_back(*m);
    return out;
  }

  // Position of each member row of `group`, by name (first of a name).
  std::map<std::string, int64_t> Positions(const std::string& group) {
    Db db = Open();
    std::map<std::string, int64_t> out;
    for (const StoreView::Row& row : db->Query("SELECT m.name, m.pos FROM group_members m JOIN"
                                               " groups g ON g.id = m.group_id WHERE g.name = $1"
                                               " ORDER BY m.pos",
                                               {group}))
      out.emplace(row[0].value_or(""), std::stoll(row[1].value_or("0")));
    return out;
  }

  // Moves whenever a connection other than `db` commits (SQLite), or
  // whenever a group or member row is written (PostgreSQL: each row's
  // writing transaction, xmin).
  static std::string DataVersion(StoreView* db) {
    if (db->embedded()) return db->Text("PRAGMA data_version");
    return db->Text("SELECT (SELECT string_agg(id || ':' || xmin::text, ',' ORDER BY id) FROM"
                    " groups) || '/' || (SELECT string_agg(group_id || ':' || pos || ':' ||"
                    " xmin::text, ',' ORDER BY group_id, pos) FROM group_members)");
  }

  TempStore store_;
};

TEST_F(MemberWrite, KeepsTheRowsThatStayAndTheGivenOrder) {
  const auto before = Positions("staff");
  ASSERT_EQ(Write("staff", {"ann", "Bob", "carl", "dora"}), 0);
  EXPECT_EQ(Members("staff"), (Names{"ann", "Bob", "carl", "dora"}));
  const auto after = Positions("staff");
  for (const char* kept : {"ann", "Bob", "dora"}) EXPECT_EQ(after.at(kept), before.at(kept)) << kept;

  // Any order the caller gives is the stored order, names as given.
  ASSERT_EQ(Write("staff", {"zed", "dora", "ann", "ANN", "Bob"}), 0);
  EXPECT_EQ(Members("staff"), (Names{"zed", "dora", "ann", "ANN", "Bob"}));
  ASSERT_EQ(Write("staff", {}), 0);
  EXPECT_EQ(Members("staff"), Names{});
  EXPECT_EQ(Members("administrators"), Names{"admin"});  // other groups untouched
}

TEST_F(MemberWrite, WritingWhatIsStoredCommitsNothing) {
  Db other = Open();
  const std::string version = DataVersion(other.get());
  ASSERT_EQ(Write("staff", {"ann", "Bob", "dora"}), 0);
  ASSERT_EQ(Write("empty", {}), 0);
  EXPECT_EQ(DataVersion(other.get()), version);

  // A rename alone writes the group's row and leaves every member row.
  const auto before = Positions("staff");
  ASSERT_EQ(Write("staff", {"ann", "Bob", "dora"}, "crew"), 0);
  EXPECT_NE(DataVersion(other.get()), version);
  EXPECT_EQ(Positions("crew"), before);
}

TEST_F(MemberWrite, ManyInsertionsIntoOneGapKeepTheOrder) {
  Names members = {"ann", "zed"};
  ASSERT_EQ(Write("empty", members), 0);
  // Each new name goes just before "zed": the gap there halves every time
  // until the list is spread out again.
  for (int i = 0; i < 80; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "m%02d", i);
    members.insert(members.end() - 1, name);
    ASSERT_EQ(Write("empty", members), 0) << i;
  }
  EXPECT_EQ(Members("empty"), members);
}

TEST_F(MemberWrite, ARecordReadBeforeAnotherWriteIsNotTrusted) {
  struct Case {
    const char* what;
    void (*meddle)(MemberWrite* t);
  } cases[] = {
      {"another connection adds a row",
       [](MemberWrite* t) {
         Db db = t->Open();
         ASSERT_EQ(db->Exec("INSERT INTO group_members(group_id, pos, name, fold)"
                            " SELECT id, 99999999999999, 'carl', 'carl' FROM groups"
                            " WHERE name = 'staff'"),
                   "");
       }},
      {"this connection adds a row",
       [](MemberWrite* t) { ASSERT_EQ(t->Write("staff", {"ann", "Bob", "dora", "carl"}), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store_.Import(kFixture);
    GroupRecord* raw = nullptr;
    ASSERT_EQ(KOVAGroupGet("staff", &raw), 0);
    Record stale(raw);
    c.meddle(this);
    // The stale record's own change (Bob out) is applied to what is stored
    // now; the row added meanwhile stays.
    ASSERT_EQ(WriteWith(stale.get(), "staff", {"ann", "dora"}), 0);
    EXPECT_EQ(Members("staff"), (Names{"ann", "dora", "carl"}));
  }
}

// Two callers read the same group, as two machines whose lock files do not
// see each other would, and write one after the other.
TEST_F(MemberWrite, WritesFromTheSameReadLoseNeitherChange) {
  struct Case {
    const char* what;
    Names first, second;  // the lists written from the two records
    Names stored;         // afterwards
  } cases[] = {
      {"both add", {"ann", "Bob", "dora", "eve"}, {"ann", "Bob", "carl", "dora"},
       {"ann", "Bob", "carl", "dora", "eve"}},
      {"one adds, one removes", {"ann", "Bob", "dora", "eve"}, {"ann", "dora"},
       {"ann", "dora", "eve"}},
      {"both remove", {"Bob", "dora"}, {"ann", "Bob"}, {"Bob"}},
      {"the same member in two cases", {"ann", "Bob", "dora", "eve"},
       {"ann", "Bob", "dora", "EVE"}, {"ann", "Bob", "dora", "eve"}},
      {"the second removes what the first added", {"ann", "Bob", "dora", "eve"},
       {"ann", "dora"}, {"ann", "dora", "eve"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store_.Import(kFixture);
    GroupRecord* raw = nullptr;
    ASSERT_EQ(KOVAGroupGet("staff", &raw), 0);
    Record first(raw);
    raw = nullptr;
    ASSERT_EQ(KOVAGroupGet("staff", &raw), 0);
    Record second(raw);
    ASSERT_EQ(WriteWith(first.get(), "staff", c.first), 0);
    ASSERT_EQ(WriteWith(second.get(), "staff", c.second), 0);
    EXPECT_EQ(Members("staff"), c.stored);
  }
}

// What happened to the group between a caller's read and its write.
TEST_F(MemberWrite, AWriteFollowsTheGroupItRead) {
  struct Case {
    const char* what;
    const char* meddle;    // SQL run on a connection of our own
    Names written;         // from the record read before
    const char* new_name;  // "" keeps the name
    int error;
    const char* group;  // afterwards
    Names stored;
  } cases[] = {
      {"renamed meanwhile: the members go to the renamed group, its name stays",
       "UPDATE groups SET name = 'crew', fold = 'crew' WHERE name = 'staff'",
       {"ann", "Bob", "dora", "eve"}, "", 0, "crew", {"ann", "Bob", "dora", "eve"}},
      {"renamed meanwhile, then renamed by the caller: the caller's name",
       "UPDATE groups SET name = 'crew', fold = 'crew' WHERE name = 'staff'",
       {"ann", "Bob", "dora"}, "team", 0, "team", {"ann", "Bob", "dora"}},
      {"a member added meanwhile survives the caller's rename",
       "INSERT INTO group_members(group_id, pos, name, fold) SELECT id, 99999999999999,"
       " 'carl', 'carl' FROM groups WHERE name = 'staff'",
       {"ann", "Bob", "dora"}, "team", 0, "team", {"ann", "Bob", "dora", "carl"}},
      {"deleted meanwhile: refused, nothing comes back", "DELETE FROM groups WHERE name = 'staff'",
       {"ann", "eve"}, "", KLIB_ERR_NOT_FOUND, "staff", {"<no group>"}},
      {"deleted and made again under the same name and number: refused",
       "DELETE FROM groups WHERE name = 'staff';"
       " INSERT INTO groups(name, fold, gid, description) VALUES('staff', 'staff', 1000, '')",
       {"ann", "eve"}, "", KLIB_ERR_NOT_FOUND, "staff", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store_.Import(kFixture);
    GroupRecord* raw = nullptr;
    ASSERT_EQ(KOVAGroupGet("staff", &raw), 0);
    Record read(raw);
    {
      Db db = Open();
      ASSERT_EQ(db->Exec(c.meddle), "");
    }
    EXPECT_EQ(WriteWith(read.get(), "staff", c.written, c.new_name), c.error);
    EXPECT_EQ(Members(c.group), c.stored);
  }
}

// A second write through the same record is judged against what the first
// stored, not against the first read: it can take back its own addition.
TEST_F(MemberWrite, ASecondWriteThroughARecordBuildsOnTheFirst) {
  GroupRecord* raw = nullptr;
  ASSERT_EQ(KOVAGroupGet("staff", &raw), 0);
  Record rec(raw);
  ASSERT_EQ(WriteWith(rec.get(), "staff", {"ann", "Bob", "dora", "eve"}), 0);
  {
    Db db = Open();  // another machine adds carl meanwhile
    ASSERT_EQ(db->Exec("INSERT INTO group_members(group_id, pos, name, fold) SELECT id,"
                       " 99999999999999, 'carl', 'carl' FROM groups WHERE name = 'staff'"),
              "");
  }
  ASSERT_EQ(WriteWith(rec.get(), "staff", {"ann", "Bob", "dora"}), 0);
  EXPECT_EQ(Members("staff"), (Names{"ann", "Bob", "dora", "carl"}));
  // Renamed through the record, then written again under the new name.
  ASSERT_EQ(WriteWith(rec.get(), "staff", {"ann", "Bob", "dora"}, "crew"), 0);
  ASSERT_EQ(WriteWith(rec.get(), "crew", {"ann", "dora"}, "crew"), 0);
  EXPECT_EQ(Members("crew"), (Names{"ann", "dora", "carl"}));
}

TEST_F(MemberWrite, ARecordNotReadFromTheStoreWritesTheWholeList) {
  GroupRecord* raw = nullptr;
  const char* const members[] = {"zed", nullptr};
  ASSERT_EQ(KOVAGroupAlloc(&raw, "staff", 1000, members), 0);
  Record made(raw);
  ASSERT_EQ(KOVALocalAccountGroupSet("staff", made.get()), 0);
  EXPECT_EQ(Members("staff"), Names{"zed"});
}

// Each caller may take one of two valid administrators away; together they
// would take both, so the later merged write is refused.
TEST_F(MemberWrite, MergedRemovalsKeepAValidAdministrator) {
  store_.Import(R"json({
    "users": [{"name": "admin", "uid": 0}, {"name": "ann", "uid": 1000},
              {"name": "bob", "uid": 1001}],
    "groups": [{"name": "administrators", "gid": 0, "members": ["ann", "bob", "guest"]}]
  })json");
  GroupRecord* raw = nullptr;
  ASSERT_EQ(KOVAGroupGet("administrators", &raw), 0);
  Record first(raw);
  raw = nullptr;
  ASSERT_EQ(KOVAGroupGet("administrators", &raw), 0);
  Record second(raw);
  ASSERT_EQ(WriteWith(first.get(), "administrators", {"bob", "guest"}), 0);
  EXPECT_EQ(WriteWith(second.get(), "administrators", {"ann", "guest"}), KLIB_ERR_LAST_ADMIN);
  EXPECT_EQ(Members("administrators"), (Names{"bob", "guest"}));
  // A merged removal that leaves one is fine.
  raw = nullptr;
  ASSERT_EQ(KOVAGroupGet("administrators", &raw), 0);
  Record third(raw);
  raw = nullptr;
  ASSERT_EQ(KOVAGroupGet("administrators", &raw), 0);
  Record fourth(raw);
  ASSERT_EQ(WriteWith(third.get(), "administrators", {"bob", "guest", "ann"}), 0);
  EXPECT_EQ(WriteWith(fourth.get(), "administrators", {"bob"}), 0);
  EXPECT_EQ(Members("administrators"), (Names{"bob", "ann"}));
}

// After every kind of write, each kept count equals its count(*).
TEST_F(MemberWrite, RowCountsFollowEveryKindOfWrite) {
  struct Step {
    const char* what;
    void (*run)(MemberWrite* t);
  } steps[] = {
      {"create",
       [](MemberWrite*) {
         GroupRecord* raw = nullptr;
         const char* members[] = {"ann", nullptr};
         ASSERT_EQ(KOVAGroupAlloc(&raw, "crew", KOVA_GID_ANY, members), 0);
         Record rec(raw);
         ASSERT_EQ(KOVALocalAccountGroupSet(nullptr, rec.get()), 0);
       }},
      {"refused create",
       [](MemberWrite*) {
         GroupRecord* raw = nullptr;
         ASSERT_EQ(KOVAGroupAlloc(&raw, "CREW", KOVA_GID_ANY, nullptr), 0);
         Record rec(raw);
         ASSERT_LT(KOVALocalAccountGroupSet(nullptr, rec.get()), 0);
       }},
      {"rename and members", [](MemberWrite* t) { ASSERT_EQ(t->Write("crew", {"x"}, "team"), 0); }},
      {"delete",
       [](MemberWrite*) {
         const char* names[] = {"team", "nobody", "staff"};
         ASSERT_EQ(KOVALocalAccountGroupDelete(names, 3), 0);
       }},
      {"import", [](MemberWrite* t) { t->store_.Import(kFixture); }},
      {"init", [](MemberWrite* t) {
         ASSERT_EQ(RunCli({"--store", t->store_.store_path(), "--root", t->store_.root(), "init", "--force"}).status, 0);
       }},
      {"bulk SQL", [](MemberWrite* t) {
         Db db = t->Open();
         ASSERT_EQ(db->Exec("INSERT INTO ldap_users(name, fold, uid) VALUES('x@y', 'x@y', 7);"
                            "DELETE FROM users WHERE name = 'guest';"
                            "INSERT INTO domain_groups(name, fold, gid) VALUES('D\\g', 'd\\g', 9)"),
                   "");
       }},
  };
  EXPECT_EQ(WrongRowCounts(store_.store_path()), "");
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.run(this);
    EXPECT_EQ(WrongRowCounts(store_.store_path()), "");
  }
  EXPECT_EQ(KOVAGroupTotalNum(AUTH_TYPE_LOCAL | AUTH_TYPE_DOMAIN | AUTH_TYPE_LDAP), 4);
}

// A store written before the counts and the spread positions: its schema
// version says 1, the counts table and its triggers are missing, and member
// rows are numbered 0, 1, 2. Opening it upgrades it in place.
void MakeVersion1(MemberWrite* t) {
  Db db = t->Open();
  std::string sql =
      "UPDATE meta SET value = '1' WHERE key = 'schema_version';"
      "DROP TABLE row_counts;"
      "CREATE TEMP TABLE dense AS SELECT group_id, row_number() OVER"
      " (PARTITION BY group_id ORDER BY pos) - 1 AS pos, name, fold FROM group_members;"
      "DELETE FROM group_members;"
      "INSERT INTO group_members SELECT * FROM temp.dense;";
  for (const char* table : {"groups", "domain_groups", "ldap_groups", "users", "domain_users",
                            "ldap_users"}) {
    sql += std::string("DROP TRIGGER ") + table + "_counted_in; DROP TRIGGER " + table +
           "_counted_out;";
  }
  ASSERT_EQ(db->Exec(sql), "");
}

TEST_F(MemberWrite, AVersion1StoreIsUpgradedOnOpen) {
  if (!PgCluster().empty()) GTEST_SKIP() << "only SQLite stores of older versions exist";
  MakeVersion1(this);
  store_.UseInProcess();  // a new Setup: connections open afresh
  EXPECT_EQ(KOVAGroupTotalNum(AUTH_TYPE_LOCAL), 3);
  EXPECT_EQ(WrongRowCounts(store_.store_path()), "");
  EXPECT_EQ(Members("staff"), (Names{"ann", "Bob", "dora"}));
  const auto positions = Positions("staff");
  EXPECT_EQ(positions.at("Bob") - positions.at("ann"), kMemberPositionGap);
  ASSERT_EQ(Write("staff", {"ann", "bert", "Bob", "dora"}), 0);
  EXPECT_EQ(Members("staff"), (Names{"ann", "bert", "Bob", "dora"}));
  // Upgraded on to the current version.
  EXPECT_EQ(Open()->Text("SELECT value FROM meta WHERE key = 'schema_version'"),
            std::to_string(kova::accounts::kSchemaVersion));
}

}  // namespace
}  // namespace kova::test
