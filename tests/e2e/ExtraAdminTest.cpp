// "KOVA.Core.Group.ExtraAdmin" through the built host over HTTP: the
// category checks, the ten-entry limit, refused member objects, the reload
// after each write, and the group lock that serialises changes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <json/writer.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Host.h"
#include "SharedHost.h"
#include "TempStore.h"

namespace kova::test {
namespace {

// Calls the four methods for extra administrators over HTTP and checks both the answer's code and
// what the store exports afterwards. Seed() imports a variant of the fixture before the calls, so
// tests can share one host without sharing data. Admins() and Reloads() then take the stored lists
// and the number of requested reloads out of a single export. Two tables cover the category checks
// and the writes. The closing tests cover the group lock, first with parallel adds, then with the
// lock held by the test itself.
constexpr const char* kApi = "KOVA.Core.Group.ExtraAdmin";
// The order is tied to CategoryCase::codes: both are read with the same index, and index 1 must
// stay "set" for the check that follows the loop.
const char* const kMethods[] = {"get", "set", "add", "delete"};

// A joined domain with users that do and do not have full names.
constexpr const char* kFixture = R"json({
  "users": [{"name": "admin", "uid": 0, "description": "", "enabled": true}],
  "groups": [{"name": "administrators", "gid": 0, "description": "", "members": ["admin"]}],
  "ldap": {"bound": false, "groups": [], "users": []},
  "domain": {
    "joined": true,
    "groups": [
      {"name": "CORP\\Domain Admins", "gid": 200000, "domain": "CORP", "members": []},
      {"name": "CORP\\staff", "gid": 200001, "domain": "CORP", "members": []}
    ],
    "users": [
      {"name": "CORP\\erin", "uid": 300000, "real_name": "Erin Walsh"},
      {"name": "CORP\\frank", "uid": 300001},
      {"name": "CORP\\long", "uid": 300002, "real_name": "LONG"}
    ],
    "admins": {"groups": ["CORP\\Domain Admins"], "users": ["CORP\\frank"]}
  }
})json";

std::string Text(const Json::Value& v) {
  Json::StreamWriterBuilder w;
  // An empty indentation puts the whole value on one line, which keeps failure messages short.
  w["indentation"] = "";
  return Json::writeString(w, v);
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::trunc);
  out << content;
  ASSERT_TRUE(out.good()) << path;
}

// The pid of a child that has already been reaped: no such process now.
int DeadPid() {
  // _exit ends the child at once, so it neither runs the test program's exit handlers nor flushes
  // its copy of buffered output.
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  // Until it is waited for, an ended child remains as a zombie and its pid still counts as
  // existing.
  waitpid(pid, nullptr, 0);
  return pid;
}

// One store and host for the suite; every test reseeds the store.
class ExtraAdmin : public SharedHostTest<ExtraAdmin> {
 public:
  static std::string Fixture() { return kFixture; }
  static std::string Api() { return kApi; }

 protected:

  // A null value keeps the administrators named in the fixture. Tests that need others call Seed()
  // again, which replaces this import.
  void SetUp() override { Seed(Json::Value()); }
  // These files live in the shared root and would outlast their test: a leftover domain_updating,
  // for example, makes later "domain" requests answer 3203. Removing a file that was never made
  // just fails, and the result is ignored.
  void TearDown() override {
    for (const char* f : {"domain_updating", "domain_list.pid", "domain_user.pid",
                          "domain_group.pid"})
      std::remove((store_->root() + "/tmp/" + f).c_str());
    std::remove((store_->root() + "/usr/kova/etc/private/ldap_group").c_str());
  }

  // Imports the fixture with `admins` (when given) and `ldap_bound`/`joined`.
  void Seed(const Json::Value& admins, bool ldap_bound = false, bool joined = true) {
    // Parsed afresh on every call, so edits for one case do not carry over into the next.
    Json::Value f = ParseJson(kFixture);
    if (!admins.isNull()) f["domain"]["admins"] = admins;
    f["ldap"]["bound"] = ldap_bound;
    f["domain"]["joined"] = joined;
    // The class name is needed, since the Seed() defined here hides the one in the base.
    SharedHostTest::Seed(f);
  }

  static void MakeRootFile(const std::string& path, const std::string& content) {
    std::string full = store_->root() + path;
    // Makes each missing directory between the root and the file. The search starts behind the
    // slash that follows the root, so "/tmp/x" creates only tmp, and `path` must begin with a
    // slash. Errors from mkdir are ignored because the directory may exist already; if one is
    // really missing, WriteFile reports it.
    for (size_t at = full.find('/', store_->root().size() + 1); at != std::string::npos;
         at = full.find('/', at + 1))
      mkdir(full.substr(0, at).c_str(), 0700);
    WriteFile(full, content);
  }


  // The stored lists and the reloads asked for, from one export.
  static Json::Value Admins(const Json::Value& content) { return content["domain"]["admins"]; }
  // Counts only entries of type 8, so other reload requests in the export do not disturb the
  // expected numbers.
  static int Reloads(const Json::Value& content) {
    int n = 0;
    // The isObject() test comes first because JsonCpp does not allow a lookup by key in a value
    // such as a number or a string.
    for (const Json::Value& r : content["reloads"])
      n += r.isObject() && r["type"] == Json::Value(8) ? 1 : 0;
    return n;
  }

};


// A null category is left out of the request, whereas an empty string is sent as it is. The list
// is always sent, by default as an empty array, so a test for a missing list has to build its own
// parameters.
Json::Value Params(const Json::Value& category, const char* list_json = "[]") {
  Json::Value p(Json::objectValue);
  if (!category.isNull()) p["category"] = category;
  p["list"] = ParseJson(list_json);
  return p;
}

// --- The category ------------------------------------------------------------

struct CategoryCase {
  const char* label;
  Json::Value category;  // null: not sent
  bool ldap_bound;
  bool joined;
  std::vector<std::pair<std::string, std::string>> files;  // root path, content
  // In the order of kMethods. The calls send an empty list, so 3200 for "add" or "delete" means
  // that the checks passed and there was nothing to do.
  int codes[4];  // get, set, add, delete
};

class ExtraAdminCategory : public ExtraAdmin,
                           public ::testing::WithParamInterface<CategoryCase> {};

TEST_P(ExtraAdminCategory, EveryMethodChecksIt) {
  const CategoryCase& c = GetParam();
  // Replaces the import made by SetUp(), so that the binding and the domain state are those of the
  // case.
  Seed(Json::Value(), c.ldap_bound, c.joined);
  for (const auto& [path, content] : c.files) MakeRootFile(path, content);
  // Compared below only if "set" was refused, because a "set" that passes clears both lists.
  const Json::Value before = Admins(store_->Export());
  // All four calls go to the same store without a new import. That works because an empty list
  // makes "set" the only one of them that can write.
  for (int m = 0; m < 4; ++m) {
    SCOPED_TRACE(kMethods[m]);
    Json::Value answer = Call(kMethods[m], Params(c.category));
    EXPECT_EQ(Code(answer), c.codes[m]) << Text(answer);
  }
  // Only a "set" that got through may change anything (it clears the list).
  if (c.codes[1] != 3200) {
    const Json::Value after = store_->Export();
    EXPECT_EQ(Admins(after), before);
    EXPECT_EQ(Reloads(after), 0);
  }
}

std::vector<CategoryCase> CategoryCases() {
  // The test process itself plays the running job, as it is certain to be alive while its tests
  // run.
  const std::string own = std::to_string(getpid());
  const std::string dead = std::to_string(DeadPid());
  const std::string ldap_file = "/usr/kova/etc/private/ldap_group";
  // Rows that expect 3201 have LDAP bound and the domain joined, so nothing but the category can
  // be at fault. "LdapNotBound" has the group file and "LdapNoGroupFile" has the binding, so each
  // lacks exactly one condition. In "LdapReady" the empty "add" and "delete" succeed as there is
  // nothing to do, while "get" and "set" answer 3212.
  std::vector<CategoryCase> cases = {
      {"Missing", Json::Value(), true, true, {{ldap_file, ""}}, {3201, 3201, 3201, 3201}},
      {"DomainCapitalised", "Domain", true, true, {}, {3201, 3201, 3201, 3201}},
      {"LdapCapitalised", "LDAP", true, true, {{ldap_file, ""}}, {3201, 3201, 3201, 3201}},
      {"Padded", "domain ", true, true, {}, {3201, 3201, 3201, 3201}},
      {"Empty", "", true, true, {}, {3201, 3201, 3201, 3201}},
      {"Number", 2, true, true, {}, {3201, 3201, 3201, 3201}},
      {"Array", ParseJson(R"(["domain"])"), true, true, {}, {3201, 3201, 3201, 3201}},
      {"LdapNotBound", "ldap", false, true, {{ldap_file, ""}}, {3214, 3214, 3214, 3214}},
      {"LdapNoGroupFile", "ldap", true, true, {}, {3203, 3203, 3203, 3203}},
      // LDAP passes its checks but has no list to read or write.
      {"LdapReady", "ldap", true, true, {{ldap_file, ""}}, {3212, 3212, 3200, 3200}},
      {"DomainNotJoined", "domain", false, false, {}, {3215, 3215, 3215, 3215}},
      {"DomainUpdating", "domain", false, true, {{"/tmp/domain_updating", ""}},
       {3203, 3203, 3203, 3203}},
      {"GarbagePidFile", "domain", false, true, {{"/tmp/domain_list.pid", "not a pid\n"}},
       {3200, 3200, 3200, 3200}},
  };
  // Each of the three pid files must block requests by itself, but only while its process exists:
  // the test's own pid gives 3203, the reaped child's pid 3200.
  for (const char* job : {"list", "user", "group"}) {
    std::string path = std::string("/tmp/domain_") + job + ".pid";
    cases.push_back({"LiveJob", "domain", false, true, {{path, own + "\n"}},
                     {3203, 3203, 3203, 3203}});
    cases.push_back({"DeadJob", "domain", false, true, {{path, dead + "\n"}}, {3200, 3200, 3200, 3200}});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtraAdminCategory, ::testing::ValuesIn(CategoryCases()),
                         [](const auto& info) {
                           // "LiveJob" and "DeadJob" each occur three times and GoogleTest
                           // requires unique names, so the index is appended.
                           return std::string(info.param.label) + std::to_string(info.index);
                         });

// --- Writes ------------------------------------------------------------------

struct WriteCase {
  const char* label;
  const char* seed;    // stored admins before, as {"groups": [...], "users": [...]}
  const char* method;  // "set", "add" or "delete"
  const char* list;    // the request's "list" as JSON text
  int code;
  // Order counts within "groups" and within "users", since JSON arrays compare element by element.
  const char* want;    // stored admins after; null: as seeded
  // Separate from `want`, because a write may leave the lists as they were: "AddStoredInOtherCase"
  // changes nothing visible yet asks for a reload, while "AddEmpty" does neither.
  bool reload;         // a write happened, so a reload was asked for
};

class ExtraAdminWrite : public ExtraAdmin, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(ExtraAdminWrite, StoresWhatItShould) {
  const WriteCase& c = GetParam();
  Seed(ParseJson(c.seed));
  Json::Value answer = Call(c.method, Params("domain", c.list));
  EXPECT_EQ(Code(answer), c.code) << Text(answer);
  if (c.code == 3200) {
    // A successful write carries no data; its effect can be seen only in the export.
    EXPECT_TRUE(answer["data"].isNull()) << Text(answer);
  }
  const Json::Value after = store_->Export();
  EXPECT_EQ(Admins(after), ParseJson(c.want ? c.want : c.seed));
  // Expects exactly one reload for a whole list, however many members it has. The count relies on
  // Seed() having started the store without any.
  EXPECT_EQ(Reloads(after), c.reload ? 1 : 0);
}

// Joins string literals into one JSON object, so `n` must itself be a literal: U("b") becomes
// {"name": "CORP\\b", "type": "user"}, where JSON reads the two backslashes as one. The commas
// between objects are left to the caller.
#define U(n) R"({"name": "CORP\\)" n R"(", "type": "user"})"
#define G(n) R"({"name": "CORP\\)" n R"(", "type": "group"})"
constexpr const char* kTwo = R"({"groups": ["CORP\\g1"], "users": ["CORP\\u1"]})";
// Two short of the limit of ten. Adding u5 and g5 gives 10 and passes; u5, g5 and g6 would give 11
// and are refused with 3217. U4, g5 and g6 pass again, because U4 is already stored as u4 and the
// sum is 10.
constexpr const char* kEight =
    R"({"groups": ["CORP\\g1", "CORP\\g2", "CORP\\g3", "CORP\\g4"],
        "users": ["CORP\\u1", "CORP\\u2", "CORP\\u3", "CORP\\u4"]})";
constexpr const char* kEmpty = R"({"groups": [], "users": []})";

const WriteCase kWriteCases[] = {
    // "set" replaces, in the given order; "type" other than "user" is a group.
    {"SetReplaces", kTwo, "set", "[" U("b") "," G("z") "," U("a") "]", 3200,
     R"({"groups": ["CORP\\z"], "users": ["CORP\\b", "CORP\\a"]})", true},
    {"SetOtherTypesAreGroups", kTwo, "set",
     R"([{"name": "CORP\\x", "type": "Group"}, {"name": "CORP\\y", "type": "admin"},
         {"name": "CORP\\w", "type": "User"}])",
     3200, R"({"groups": ["CORP\\x", "CORP\\y", "CORP\\w"], "users": []})", true},
    {"SetEmptyClears", kTwo, "set", "[]", 3200, kEmpty, true},
    {"SetDuplicatesOnce", kTwo, "set", "[" U("Ann") "," U("ANN") "," G("ann") "]", 3200,
     R"({"groups": ["CORP\\ann"], "users": ["CORP\\Ann"]})", true},
    {"SetTen", kTwo, "set",
     "[" U("1") "," U("2") "," U("3") "," U("4") "," U("5") "," G("6") "," G("7") "," G("8")
     "," G("9") "," G("10") "]",
     3200,
     R"({"groups": ["CORP\\6", "CORP\\7", "CORP\\8", "CORP\\9", "CORP\\10"],
         "users": ["CORP\\1", "CORP\\2", "CORP\\3", "CORP\\4", "CORP\\5"]})",
     true},
    {"SetEleven", kTwo, "set",
     "[" U("1") "," U("2") "," U("3") "," U("4") "," U("5") "," G("6") "," G("7") "," G("8")
     "," G("9") "," G("10") "," G("11") "]",
     3217, nullptr, false},
    {"SetListNotArray", kTwo, "set", R"({"name": "CORP\\a", "type": "user"})", 3201, nullptr,
     false},
    // A refused member fails the whole request and nothing is written.
    {"SetLocalName", kTwo, "set", "[" U("a") R"(, {"name": "bob", "type": "user"}])", 3201,
     nullptr, false},
    {"SetLdapName", kTwo, "set", R"([{"name": "bob@corp", "type": "group"}])", 3201, nullptr,
     false},
    {"SetNotObject", kTwo, "set", "[" U("a") R"(, "CORP\\b"])", 3201, nullptr, false},
    {"SetNameNotString", kTwo, "set", R"([{"name": 5, "type": "user"}])", 3201, nullptr, false},
    {"SetNameArray", kTwo, "set", R"([{"name": ["CORP\\a"], "type": "user"}])", 3201, nullptr,
     false},
    {"SetTypeMissing", kTwo, "set", R"([{"name": "CORP\\a"}])", 3201, nullptr, false},
    {"SetTypeNull", kTwo, "set", R"([{"name": "CORP\\a", "type": null}])", 3201, nullptr, false},
    {"SetNestedList", kTwo, "set", R"([[{"name": "CORP\\a", "type": "user"}]])", 3201, nullptr,
     false},
    // "add" extends; an empty list is nothing to do.
    {"AddAppends", kTwo, "add", "[" U("u2") "," G("g2") "]", 3200,
     R"({"groups": ["CORP\\g1", "CORP\\g2"], "users": ["CORP\\u1", "CORP\\u2"]})", true},
    {"AddStoredInOtherCase", kTwo, "add", "[" U("U1") "," G("G1") "]", 3200, nullptr, true},
    {"AddEmpty", kTwo, "add", "[]", 3200, nullptr, false},
    {"AddToTen", kEight, "add", "[" U("u5") "," G("g5") "]", 3200,
     R"({"groups": ["CORP\\g1", "CORP\\g2", "CORP\\g3", "CORP\\g4", "CORP\\g5"],
         "users": ["CORP\\u1", "CORP\\u2", "CORP\\u3", "CORP\\u4", "CORP\\u5"]})",
     true},
    {"AddPastTen", kEight, "add", "[" U("u5") "," G("g5") "," G("g6") "]", 3217, nullptr, false},
    {"AddPastTenWithKnown", kEight, "add", "[" U("U4") "," G("g5") "," G("g6") "]", 3200,
     R"({"groups": ["CORP\\g1", "CORP\\g2", "CORP\\g3", "CORP\\g4", "CORP\\g5", "CORP\\g6"],
         "users": ["CORP\\u1", "CORP\\u2", "CORP\\u3", "CORP\\u4"]})",
     true},
    {"AddEleven", kEmpty, "add",
     "[" U("1") "," U("2") "," U("3") "," U("4") "," U("5") "," G("6") "," G("7") "," G("8")
     "," G("9") "," G("10") "," G("11") "]",
     3217, nullptr, false},
    {"AddLocalName", kTwo, "add", "[" U("u2") R"(, {"name": "bob", "type": "group"}])", 3201,
     nullptr, false},
    {"AddNotObject", kTwo, "add", "[" U("u2") ", 7]", 3201, nullptr, false},
    {"AddListNullIsBad", kTwo, "add", "null", 3201, nullptr, false},
    // "delete" passes over what it cannot remove and writes the rest.
    {"DeleteRemoves", kEight, "delete", "[" U("U2") "," G("g4") "]", 3200,
     R"({"groups": ["CORP\\g1", "CORP\\g2", "CORP\\g3"],
         "users": ["CORP\\u1", "CORP\\u3", "CORP\\u4"]})",
     true},
    {"DeletePassesOver", kEight, "delete",
     R"([{"name": "CORP\\ghost", "type": "user"}, 5, "CORP\\u1", {"name": 3, "type": "user"},
         {"type": "user"}, {"name": "CORP\\g1"}, null, [], {"name": "CORP\\u1", "type": "user"},
         {"name": "CORP\\u2", "type": "group"}, {"name": "CORP\\g2", "type": "Group"}])",
     3200,
     R"({"groups": ["CORP\\g1", "CORP\\g3", "CORP\\g4"],
         "users": ["CORP\\u2", "CORP\\u3", "CORP\\u4"]})",
     true},
    {"DeleteEmpty", kTwo, "delete", "[]", 3200, nullptr, false},
    {"DeleteNoLimit", kTwo, "delete",
     "[" U("1") "," U("2") "," U("3") "," U("4") "," U("5") "," G("6") "," G("7") "," G("8")
     "," G("9") "," G("10") "," U("u1") "]",
     3200, R"({"groups": ["CORP\\g1"], "users": []})", true},
    {"DeleteListNotArray", kTwo, "delete", R"("CORP\\u1")", 3201, nullptr, false},
};
#undef U
#undef G

// No index is added to these names, so every label in the table has to be unique.
INSTANTIATE_TEST_SUITE_P(Cases, ExtraAdminWrite, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ExtraAdmin, ListMissingIsABadParameter) {
  for (const char* method : {"set", "add", "delete"}) {
    SCOPED_TRACE(method);
    // Built by hand because Params() always sends a list. A missing list is an error even for
    // "add" and "delete", which accept an empty one.
    Json::Value p(Json::objectValue);
    p["category"] = "domain";
    EXPECT_EQ(Code(Call(method, p)), 3201);
  }
  EXPECT_EQ(Reloads(store_->Export()), 0);
}

// --- Reading -----------------------------------------------------------------

TEST_F(ExtraAdmin, GetListsUsersFirstByAccountName) {
  // The four backslashes in the source are two in the JSON text and one in the parsed name, which
  // is then 605 characters long.
  const std::string too_long = "CORP\\\\" + std::string(600, 'L');  // as JSON text
  Seed(ParseJson(R"({"groups": ["CORP\\staff", "CORP\\Domain Admins"],
                     "users": ["CORP\\frank", "corp\\ERIN", "CORP\\long", "CORP\\ghost", ")" +
                 too_long + R"("]})"));
  // Seven names are stored and six come back, since the overlong one is dropped from both the list
  // and the total. "corp\ERIN" returns in the directory's spelling as CORP\erin, while CORP\ghost,
  // which the directory does not have, is listed as stored. Users precede groups although the seed
  // names the groups first.
  Json::Value answer = Call("get", Params("domain"));
  ASSERT_TRUE(Succeeded(answer)) << Text(answer);
  // Account names as the directory spells them, never the full names; a
  // name that does not fit the buffer is left out, not counted.
  EXPECT_EQ(answer["data"], ParseJson(R"({"list": [
      {"name": "CORP\\frank", "type": "user"},
      {"name": "CORP\\erin", "type": "user"},
      {"name": "CORP\\long", "type": "user"},
      {"name": "CORP\\ghost", "type": "user"},
      {"name": "CORP\\staff", "type": "group"},
      {"name": "CORP\\Domain Admins", "type": "group"}], "total": 6})"));
  EXPECT_EQ(Reloads(store_->Export()), 0);
}

TEST_F(ExtraAdmin, GetOfAnEmptyList) {
  Seed(ParseJson(kEmpty));
  Json::Value answer = Call("get", Params("domain"));
  ASSERT_TRUE(Succeeded(answer)) << Text(answer);
  // An empty result still has its list, as an empty array and not as null.
  EXPECT_EQ(answer["data"], ParseJson(R"({"list": [], "total": 0})"));
}

// --- The group lock ----------------------------------------------------------

// Distinct adds from many clients at once all end up in the list: each
// change holds the group lock from its read to its write.
TEST_F(ExtraAdmin, ParallelAddsAllLand) {
  constexpr int kClients = 8;  // within the limit of ten
  std::set<std::string> want_groups, want_users;
  // Odd numbers become users and even ones groups, so four requests compete for each list. The
  // threads below must split them in the same way.
  for (int i = 0; i < kClients; ++i)
    (i % 2 ? want_users : want_groups).insert("CORP\\admin" + std::to_string(i));
  // A lost update needs the requests to interleave; a few rounds make that
  // near certain when nothing serialises them.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Empties the lists again, so that each round can lose an update and the reload count starts
    // from zero.
    Seed(ParseJson(kEmpty));
    // The initial -1 makes a request that never stored its code fail the check. Each thread writes
    // only its own element and the vector is read after the joins, so it needs no mutex.
    std::vector<int> codes(kClients, -1);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
      // `i` is captured by value because the loop moves on while the thread runs. `codes` can be a
      // reference, as it outlives the joins.
      clients.emplace_back([i, &codes] {
        Json::Value member(Json::objectValue);
        member["name"] = "CORP\\admin" + std::to_string(i);
        member["type"] = i % 2 ? "user" : "group";
        Json::Value p(Json::objectValue);
        p["category"] = "domain";
        p["list"].append(member);
        codes[i] = Code(Call("add", p));
      });
    }
    for (std::thread& t : clients) t.join();
    for (int i = 0; i < kClients; ++i) EXPECT_EQ(codes[i], 3200) << i;
    const Json::Value after = store_->Export();
    const Json::Value stored = Admins(after);
    // Sets are used because the order in which parallel requests reach the store is not fixed.
    std::set<std::string> groups, users;
    for (const Json::Value& n : stored["groups"]) groups.insert(n.asString());
    for (const Json::Value& n : stored["users"]) users.insert(n.asString());
    EXPECT_EQ(groups, want_groups) << Text(stored);
    EXPECT_EQ(users, want_users) << Text(stored);
    // Each add is a write of its own and asks for its own reload; none are merged.
    EXPECT_EQ(Reloads(after), kClients);
  }
}

// While someone else holds the group lock, no change gets through.
TEST(ExtraAdminLock, HeldGroupLockRefusesChanges) {
  TempStore store(kFixture);
  // The short wait lets each of the three refused calls below give up after about 100 ms.
  Host host(store, {"--lock-wait-ms", "100"});
  const std::string lock_path = store.root() + "/tmp/grouplock";
  // O_CREAT makes the lock file but not its directory. The result is ignored because the directory
  // may be there already.
  mkdir((store.root() + "/tmp").c_str(), 0700);
  // O_CLOEXEC keeps the descriptor out of programs started later; one that inherited it would go
  // on holding the lock after the close below.
  int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // flock belongs to this opening of the file, so the host, which opens the file for itself, has
  // to wait for it.
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  const Json::Value before = store.Export()["domain"]["admins"];
  // Gives every method something to change: frank is stored and could be deleted, new is not and
  // could be added, and "set" would replace both lists.
  const char* list = R"([{"name": "CORP\\frank", "type": "user"},
                         {"name": "CORP\\new", "type": "user"}])";
  for (const char* method : {"set", "add", "delete"}) {
    SCOPED_TRACE(method);
    Json::Value answer = host.Call(kApi, method, Params("domain", list));
    EXPECT_EQ(ErrorCode(answer), 3202) << Text(answer);
  }
  // Reading takes no lock.
  EXPECT_TRUE(Succeeded(host.Call(kApi, "get", Params("domain"))));
  // Both exports run while the lock is still held, before the last call can change anything.
  EXPECT_EQ(store.Export()["domain"]["admins"], before);
  EXPECT_EQ(store.Export()["reloads"].size(), 0u);
  // Closing the only descriptor releases the lock. The same list then goes through, which shows
  // that the lock alone caused the refusals.
  close(fd);
  EXPECT_TRUE(Succeeded(host.Call(kApi, "add", Params("domain", list))));
}

}  // namespace
}  // namespace kova::test
