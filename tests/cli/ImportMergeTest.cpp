// `kova-accounts import --merge FILE`: the file's entries are added or
// updated, the rest of the store is kept; a result that breaks a rule of the
// store is refused with every problem, naming its place, and nothing is
// written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "StoreView.h"
#include "TempStore.h"

namespace kova::test {
namespace {

// Merges small JSON files into a filled store through the command line and compares the store
// before and after. Digest boils an export down to one string per table, so an expected result can
// be written as the tables that change. One parameterized suite covers merges that succeed, each
// on a store of its own; another covers refusals on a shared store that must never change. The
// remaining tests cover the cases that need a different store, file or set of options.
constexpr const char* kFixture = R"json({
  "config": {"maxgroups": "6", "nss.gid_min": "2000"},
  "users": [{"name": "admin", "uid": 0}, {"name": "guest", "uid": 65534, "enabled": false},
            {"name": "ann", "uid": 1000, "description": "Ann A"}, {"name": "bob", "uid": 1001}],
  "groups": [{"name": "administrators", "gid": 0, "members": ["admin"]},
             {"name": "everyone", "gid": 100}, {"name": "users", "gid": 101},
             {"name": "staff", "gid": 1000, "description": "Staff", "members": ["ann", "bob"]}],
  "ldap": {"users": [{"name": "lu", "uid": 5000}],
           "groups": [{"name": "lg", "gid": 5000, "description": "L", "members": ["lu"]}]},
  "domain": {"users": [{"name": "CORP\\erin", "uid": 300000, "real_name": "Erin"}],
             "groups": [{"name": "CORP\\staff", "gid": 200000, "members": ["CORP\\erin"]}],
             "admins": {"groups": ["CORP\\staff"], "users": []}},
  "events": [{"event": 7, "texts": ["a", "", "", ""]}]
})json";

// Strings come out quoted and array elements bare, so an empty description is visible as '' and an
// empty list as []. Array elements keep their order.
std::string Text(const Json::Value& v) {
  if (v.isString()) return "'" + v.asString() + "'";
  if (v.isBool()) return v.asBool() ? "on" : "off";
  if (v.isArray()) {
    std::string out = "[";
    for (Json::ArrayIndex i = 0; i < v.size(); ++i) out += (i ? " " : "") + v[i].asString();
    return out + "]";
  }
  return v.asString();
}

// One line per table, entries sorted: "ann 1000 'Ann A' on, bob ...".
std::string Entries(const Json::Value& list, const std::vector<const char*>& keys) {
  std::vector<std::string> rows;
  for (const Json::Value& e : list) {
    std::string row;
    for (const char* k : keys) row += (row.empty() ? "" : " ") + Text(e[k]);
    rows.push_back(row);
  }
  // Sorting makes the digest independent of the order in the export. It goes by bytes, so a
  // respelled 'ANN' moves in front of 'admin'.
  std::sort(rows.begin(), rows.end());
  std::string out;
  for (const std::string& r : rows) out += (out.empty() ? "" : ", ") + r;
  return out;
}

// Only the keys named here are compared; of the events just their number is. The export is const,
// so looking up a missing key yields null and adds nothing to it.
std::map<std::string, std::string> Digest(const Json::Value& e) {
  std::string config;
  for (const std::string& k : e["config"].getMemberNames())
    config += (config.empty() ? "" : ", ") + k + "=" + e["config"][k].asString();
  return {
      {"config", config},
      {"users", Entries(e["users"], {"name", "uid", "description", "enabled"})},
      {"groups", Entries(e["groups"], {"name", "gid", "description", "members"})},
      {"ldap.users", Entries(e["ldap"]["users"], {"name", "uid"})},
      {"ldap.groups", Entries(e["ldap"]["groups"], {"name", "gid", "description", "members"})},
      {"domain.users", Entries(e["domain"]["users"], {"name", "uid", "real_name"})},
      {"domain.groups", Entries(e["domain"]["groups"], {"name", "gid", "ou", "members"})},
      {"domain.admins", Text(e["domain"]["admins"]["groups"]) + " " +
                            Text(e["domain"]["admins"]["users"])},
      {"events", std::to_string(e["events"].size())},
  };
}

// The JSON goes in on standard input, which is what the "-" stands for.
CliResult Merge(const TempStore& store, const std::string& json) {
  return RunCli({"--store", store.store_path(), "--root", store.root(), "import", "--merge", "-"},
                json);
}

// One merge that succeeds. Tables missing from changed are expected to stay as they were, so a
// case also fails if it touches a table it doesn't list.
struct Merged {
  const char* name;
  std::string json;
  std::map<std::string, std::string> changed;  // the tables that change, as they end
};

class ImportMerge : public ::testing::TestWithParam<Merged> {};

TEST_P(ImportMerge, ChangesTheFilesEntriesAndKeepsTheRest) {
  TempStore store(kFixture);
  // Starts from the store's own digest and then overwrites the listed tables, which spares each
  // case from spelling out the rest.
  std::map<std::string, std::string> expected = Digest(store.Export());
  for (const auto& [table, digest] : GetParam().changed) expected[table] = digest;
  CliResult r = Merge(store, GetParam().json);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Digest(store.Export()), expected);
  EXPECT_EQ(WrongRowCounts(store.store_path()), "");
}

// Entries match by name without case, and the file's spelling wins. For local entries a key the
// file omits keeps its value: ANN is disabled but still has 'Ann A'. A given member list replaces
// the old one. LDAP and domain entries are replaced whole, so LG loses its description and
// members. Admin lists are joined: corp\STAFF is already there and only CORP\ops is added. Rules
// apply to the end result, so ann and bob can swap numbers, and 4 + 3 = 7 groups pass under the
// file's own limit of 8.
INSTANTIATE_TEST_SUITE_P(
    Files, ImportMerge,
    ::testing::Values(
        Merged{"AddsNewEntries",
               R"({"users": [{"name": "carol", "uid": 1002}],
                   "groups": [{"name": "ops", "gid": 1001, "members": ["carol"]}],
                   "ldap": {"users": [{"name": "lv", "uid": 5001}]}})",
               {{"users", "'admin' 0 '' on, 'ann' 1000 'Ann A' on, 'bob' 1001 '' on, "
                          "'carol' 1002 '' on, 'guest' 65534 '' off"},
                {"groups", "'administrators' 0 '' [admin], 'everyone' 100 '' [], "
                           "'ops' 1001 '' [carol], 'staff' 1000 'Staff' [ann bob], "
                           "'users' 101 '' []"},
                {"ldap.users", "'lu' 5000, 'lv' 5001"}}},
        Merged{"UpdatesOnlyTheKeysGiven",
               R"({"users": [{"name": "ANN", "uid": 1000, "enabled": false}],
                   "groups": [{"name": "staff", "gid": 1000, "members": ["carol"]},
                              {"name": "administrators", "gid": 0, "description": "Admins"}]})",
               {{"users", "'ANN' 1000 'Ann A' off, 'admin' 0 '' on, 'bob' 1001 '' on, "
                          "'guest' 65534 '' off"},
                {"groups", "'administrators' 0 'Admins' [admin], 'everyone' 100 '' [], "
                           "'staff' 1000 'Staff' [carol], 'users' 101 '' []"}}},
        Merged{"SwapsNumbersWithinTheFile",
               R"({"users": [{"name": "ann", "uid": 1001}, {"name": "bob", "uid": 1000}]})",
               {{"users", "'admin' 0 '' on, 'ann' 1001 'Ann A' on, 'bob' 1000 '' on, "
                          "'guest' 65534 '' off"}}},
        Merged{"RespellsAGroupThatIsNotBuiltIn",
               R"({"groups": [{"name": "Staff", "gid": 1000}]})",
               {{"groups", "'Staff' 1000 'Staff' [ann bob], 'administrators' 0 '' [admin], "
                           "'everyone' 100 '' [], 'users' 101 '' []"}}},
        Merged{"ReplacesDirectoryEntriesWhole",
               R"({"ldap": {"groups": [{"name": "LG", "gid": 5001}]},
                   "domain": {"users": [{"name": "corp\\erin", "uid": 300001}]}})",
               {{"ldap.groups", "'LG' 5001 '' []"}, {"domain.users", "'corp\\erin' 300001 ''"}}},
        Merged{"JoinsListsSetsKeysAndAppendsEvents",
               R"({"config": {"maxgroups": "7"},
                   "domain": {"admins": {"groups": ["corp\\STAFF", "CORP\\ops"],
                                         "users": ["CORP\\erin"]}},
                   "events": [{"event": 8}]})",
               {{"config", "maxgroups=7, nss.gid_min=2000"},
                {"domain.admins", "[CORP\\staff CORP\\ops] [CORP\\erin]"},
                {"events", "2"}}},
        Merged{"TakesTheFilesOwnGroupLimit",
               R"({"config": {"maxgroups": "8"},
                   "groups": [{"name": "g1", "gid": 1001}, {"name": "g2", "gid": 1002},
                              {"name": "g3", "gid": 1003}]})",
               {{"config", "maxgroups=8, nss.gid_min=2000"},
                {"groups", "'administrators' 0 '' [admin], 'everyone' 100 '' [], "
                           "'g1' 1001 '' [], 'g2' 1002 '' [], 'g3' 1003 '' [], "
                           "'staff' 1000 'Staff' [ann bob], 'users' 101 '' []"}}}),
    [](const ::testing::TestParamInfo<Merged>& info) { return std::string(info.param.name); });

// One merge that must be refused, with the exact lines in the order they are printed.
struct Refused {
  const char* name;
  std::string json;
  std::vector<std::string> lines;  // stderr, without the program's prefix
};

// The cases share one store, which works only because a refused merge writes nothing; a merge that
// slipped through would also spoil the cases after it.
class ImportMergeRefuses : public ::testing::TestWithParam<Refused> {
 protected:
  static void SetUpTestSuite() {
    store_ = new TempStore(kFixture);
    // Taken once, before the first case, as the state that all of them are compared with.
    before_ = new Json::Value(store_->Export());
  }
  static void TearDownTestSuite() {
    // Looks once more after the last case, while the store still exists.
    EXPECT_EQ(store_->Export(), *before_);
    delete before_;
    delete store_;
  }
  static TempStore* store_;
  static Json::Value* before_;
};
TempStore* ImportMergeRefuses::store_ = nullptr;
Json::Value* ImportMergeRefuses::before_ = nullptr;

// Splits stderr into lines and takes the program's prefix off, so that the cases hold only the
// messages. A line without the prefix is kept as it is.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    // A last line without a newline runs to the end of the text. After a final newline the loop
    // ends, so no empty line is added.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    const std::string prefix = "kova-accounts: ";
    // rfind with position 0 tests the start of the line only, so the same text further on stays.
    if (line.rfind(prefix, 0) == 0) line.erase(0, prefix.size());
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

TEST_P(ImportMergeRefuses, NamesEveryProblemAndWritesNothing) {
  CliResult r = Merge(*store_, GetParam().json);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(Lines(r.err), GetParam().lines) << r.err;
  // Checked in each case too, so that a failure points to the merge that wrote.
  EXPECT_EQ(store_->Export(), *before_);
}

// Numbers clash within one table: ops can't take 100 from everyone, while uid 0 and gid 0 live
// side by side in the fixture. The group limit counts the result, 4 + 3 = 7 against the stored 6.
// An administrator can be lost in two ways, and the place named tells which: disabling admin is
// reported under users, replacing the member list under that group. "ann " with its trailing space
// matches no user, so it doesn't count. Backslashes and invisible characters are printed escaped
// in the messages.
INSTANTIATE_TEST_SUITE_P(
    Files, ImportMergeRefuses,
    ::testing::Values(
        Refused{"NumbersHeldByEntriesTheFileKeeps",
                R"({"users": [{"name": "carol", "uid": 1000}],
                    "groups": [{"name": "ops", "gid": 100}],
                    "ldap": {"users": [{"name": "lv", "uid": 5000}]},
                    "domain": {"groups": [{"name": "CORP\\ops", "gid": 200000}]}})",
                {"users[0].uid: number 1000 is in use by \"ann\"",
                 "groups[0].gid: number 100 is in use by \"everyone\"",
                 "ldap.users[0].uid: number 5000 is in use by \"lu\"",
                 "domain.groups[0].gid: number 200000 is in use by \"CORP\\\\staff\""}},
        Refused{"NameRules",
                R"({"groups": [{"name": "Administrators", "gid": 0},
                               {"name": " ops", "gid": 1001},
                               {"name": "a\u200bb", "gid": 1002}]})",
                {"groups[0].name: the built-in group \"administrators\" keeps its name",
                 "groups[1].name: invalid name \" ops\": the name begins or ends with white "
                 "space",
                 "groups[2].name: invalid name \"a\\u200bb\": the name holds an invisible "
                 "format character"}},
        Refused{"GroupLimit",
                R"({"groups": [{"name": "g1", "gid": 1001}, {"name": "g2", "gid": 1002},
                               {"name": "g3", "gid": 1003}]})",
                {"groups: the merge would make 7 local groups, more than \"maxgroups\" allows "
                 "(6)"}},
        Refused{"TheLastValidAdministrator",
                R"({"users": [{"name": "admin", "uid": 0, "enabled": false}]})",
                {"users: the merge would leave no valid administrator (an enabled local user "
                 "listed in \"administrators\")"}},
        Refused{"TheLastValidAdministratorsMembership",
                R"({"groups": [{"name": "administrators", "gid": 0, "members": ["ann "]}]})",
                {"groups[0].members: the merge would leave no valid administrator (an enabled "
                 "local user listed in \"administrators\")"}},
        Refused{"ProblemsOfTheFileItself",
                R"({"users": [{"name": "x", "uid": 1}, {"name": "X", "uid": 2}]})",
                {"users[1].name: duplicate name \"X\""}}),
    [](const ::testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

// Every entry of the file meets itself in the store, so neither the duplicate numbers nor the
// group limit may count against it. The fixture's one event becomes two.
TEST(ImportMergeAlone, AStoreMergedWithItsOwnExportStaysAsItIs) {
  TempStore store(kFixture);
  const Json::Value before = store.Export();
  CliResult r = Merge(store, before.toStyledString());
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, std::string> expected = Digest(before);
  expected["events"] = "2";  // events are a log: a merge appends the file's
  EXPECT_EQ(Digest(store.Export()), expected);
}

TEST(ImportMergeAlone, BringsBackAMissingBuiltInGroup) {
  // This store lacks "users" and "everyone"; only the one named in the file is added.
  TempStore store(R"({"users": [{"name": "admin", "uid": 0}],
                      "groups": [{"name": "administrators", "gid": 0, "members": ["admin"]}]})");
  CliResult r = Merge(store, R"({"groups": [{"name": "users", "gid": 101}]})");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Digest(store.Export())["groups"], "'administrators' 0 '' [admin], 'users' 101 '' []");
}

// The two options exclude each other, as --force stands for replacing a filled store and a merge
// keeps it.
TEST(ImportMergeAlone, NeedsNoForceAndTakesNoForce) {
  TempStore store(kFixture);
  CliResult r = RunCli(
      {"--store", store.store_path(), "--root", store.root(), "import", "--merge", "--force", "-"},
      "{}");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("not both"), std::string::npos) << r.err;
  // The same store takes an empty merge without --force, so the refusal above was due to the
  // options alone.
  EXPECT_EQ(Merge(store, "{}").status, 0);
}

TEST(ImportMergeAlone, RefusesAStoreThatIsNotThere) {
  TempDir dir;
  const std::string path = dir.Join("missing.db");
  CliResult r = RunCli({"--store", path, "import", "--merge", "-"}, "{}");
  // Exits with 1, where a refused file gives 2.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kova-accounts: no store at " + path + "; make one with `kova-accounts --store " +
                       path + " init`\n");
  struct stat st;
  // The failed merge must not leave a new, empty store file at the path.
  EXPECT_NE(::stat(path.c_str(), &st), 0);
}

TEST(ImportMergeAlone, MoreThanAHundredProblemsAreCutAtAHundred) {
  TempStore store(kFixture);
  std::string groups;
  // Each name starts with a space and is thus invalid, while the numbers 2000 to 2119 are all
  // different and free, so each group has just one problem.
  for (int i = 0; i < 120; ++i)
    groups += std::string(i ? "," : "") + R"({"name": " g)" + std::to_string(i) +
              R"(", "gid": )" + std::to_string(2000 + i) + "}";
  // The limit is raised because 4 + 120 groups would exceed the stored 6 and add a problem of
  // another kind.
  CliResult r = Merge(store, R"({"config": {"maxgroups": "1000"}, "groups": [)" + groups + "]}");
  EXPECT_EQ(r.status, 2);
  const std::vector<std::string> lines = Lines(r.err);
  // 100 problems and the closing line; the other 20 are not printed.
  ASSERT_EQ(lines.size(), 101u) << r.err;
  EXPECT_EQ(lines[0], "groups[0].name: invalid name \" g0\": the name begins or ends with white "
                      "space");
  EXPECT_EQ(lines[100], "(stopped after 100 problems)");
}

}  // namespace
}  // namespace kova::test
