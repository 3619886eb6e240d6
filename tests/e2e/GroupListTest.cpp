// "KOVA.Core.Group" "list" through the built host over HTTP: paging windows
// and totals, name-only per source, "is_member", the domain directory's
// options, the directory and domain states, library failures and the lock.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "Failures.h"
#include "Host.h"
#include "ReadKit.h"
#include "SharedHost.h"
#include "TempStore.h"

namespace kova::test::reads {
namespace {

// Checks the answers of the group list call against tables of parameters and expected results. The
// suite shares one host and one store, so SetUp imports the base fixture before each test, and
// rows that need another state import an edited copy first. Requests go as JSON text through List
// to Call. The file the LDAP source needs is not part of the fixture: SetUpTestSuite creates it
// once, and the test that removes it must put it back.
constexpr const char* kApi = "KOVA.Core.Group";

// Local order: administrators, staff, users, Ärzte.
constexpr const char* kFixture = R"json({
  "users": [{"name": "admin", "uid": 0}, {"name": "ann", "uid": 1001}, {"name": "Bob", "uid": 1002}],
  "groups": [
    {"name": "administrators", "gid": 0, "description": "Local administrators", "members": ["admin"]},
    {"name": "users", "gid": 100, "description": "All local users", "members": []},
    {"name": "staff", "gid": 1000, "description": "Staff", "members": ["ann", "Bob"]},
    {"name": "Ärzte", "gid": 1001, "description": "Ärzteteam", "members": ["ANN"]}
  ],
  "ldap": {"bound": true, "groups": [
    {"name": "dev@example.com", "gid": 500000, "description": "Developers", "members": []},
    {"name": "ops@example.com", "gid": 500001, "members": []}
  ]},
  "domain": {"joined": true, "building": false, "trust_domains": false, "groups": [
    {"name": "CORP\\staff", "gid": 200001, "domain": "CORP", "ou": "Staff", "description": "All staff",
     "fullname": "Staff", "email": "staff@corp.example", "managedby": "CORP\\hr", "members": []},
    {"name": "CORP\\Admins", "gid": 200000, "domain": "CORP", "ou": "IT",
     "description": "Domain administrators", "email": "it@corp.example", "members": []},
    {"name": "LAB\\staff", "gid": 200002, "domain": "LAB", "ou": "Staff", "members": []}
  ]}
})json";

// The order is by name, not by position or gid: the fixture puts users (gid 100) ahead of staff
// (gid 1000), yet staff comes first here.
const Names kLocal = {"administrators", "staff", "users", "Ärzte"};
const Names kDomain = {"CORP\\Admins", "CORP\\staff", "LAB\\staff"};

class GroupList : public SharedHostTest<GroupList> {
 public:
  static std::string Fixture() { return kFixture; }
  static std::vector<std::string> HostArgs() { return {"--lock-wait-ms", "200"}; }
  static std::string Api() { return kApi; }

 protected:
  static void SetUpTestSuite() {
    // The base must run first, because the next line dereferences store_ to build the path of the
    // LDAP file.
    SharedHostTest::SetUpTestSuite();
    ldap_file_ = RootPath(*store_, "usr/kova/etc/private/ldap_group");
    WriteLdapFile();
  }
  // Every test starts from the base fixture.
  void SetUp() override { store_->Import(kFixture); }

  // The file stays empty, since the tests depend only on its being there. A failed ASSERT_NE
  // returns from this helper alone; the caller goes on.
  static void WriteLdapFile() {
    FILE* f = std::fopen(ldap_file_.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }

  // The base fixture changed by `edit`, imported.
  static void ImportVariant(const std::function<void(Json::Value&)>& edit) {
    // Parsing the text anew gives each variant its own copy, so an edit made for one row cannot
    // carry over to the next.
    Json::Value fixture = ParseJson(kFixture);
    edit(fixture);
    Seed(fixture);
  }

  static Json::Value List(const std::string& params) { return Call("list", ParseJson(params)); }

  static std::string ldap_file_;
};

std::string GroupList::ldap_file_;

// names is the page after the window is cut, while total counts the matches before that. The
// requested offset comes back unchanged even past the end: 10 on four groups gives no names, total
// 4 and offset 10.
struct PageCase {
  const char* params;
  Names names;
  int total;
  int offset;
};

// Substrings match without regard to case, also outside ASCII: äR finds Ärzte. S matches
// administrators, staff and users, so total is 3, and offset 1 leaves staff and users. A limit of
// -1 means no limit, while 0 gives an empty page with the full total.
TEST_F(GroupList, PagesAndTotals) {
  const PageCase cases[] = {
      {"{}", kLocal, 4, 0},
      {R"({"type": "local", "offset": 0, "limit": -1})", kLocal, 4, 0},
      {R"({"offset": 1, "limit": 2})", {"staff", "users"}, 4, 1},
      {R"({"offset": 3, "limit": 5})", {"Ärzte"}, 4, 3},
      {R"({"limit": 0})", {}, 4, 0},
      {R"({"offset": 10})", {}, 4, 10},
      {R"({"substr": "äR"})", {"Ärzte"}, 1, 0},
      {R"({"substr": "S", "offset": 1})", {"staff", "users"}, 3, 1},
      {R"({"substr": "nobody"})", {}, 0, 0},
      {R"({"type": "ldap", "limit": 1})", {"dev@example.com"}, 2, 0},
      {R"({"type": "ldap", "substr": "OPS"})", {"ops@example.com"}, 1, 0},
      // The directory, trusted domains off: "domain_name" is an OU.
      {R"({"type": "domain"})", kDomain, 3, 0},
      {R"({"type": "domain", "offset": 1, "limit": 1})", {"CORP\\staff"}, 3, 1},
      {R"({"type": "domain", "domain_name": "staff"})", {"CORP\\staff", "LAB\\staff"}, 2, 0},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.params);
    Json::Value answer = List(c.params);
    ASSERT_TRUE(Succeeded(answer)) << JsonText(answer);
    EXPECT_EQ(NamesOf(answer, "groups"), c.names);
    EXPECT_EQ(answer["data"]["total"], c.total);
    EXPECT_EQ(answer["data"]["offset"], c.offset);
  }
}

// The whole object is compared, so a surplus key, such as a gid in a name-only answer, fails the
// row like a wrong value.
struct ShapeCase {
  const char* params;
  const char* first;  // the first group object, exactly
};

// name_only defaults to true and may be a boolean or the text true or false. For local groups it
// blanks the description but keeps the key, and false adds the gid. LDAP groups gain a description
// but no gid. Domain groups carry their texts either way, empty where the fixture has none, and
// false adds just the gid.
TEST_F(GroupList, NameOnlyShapesEachSource) {
  const ShapeCase cases[] = {
      {"{}", R"({"name": "administrators", "description": ""})"},
      {R"({"name_only": true})", R"({"name": "administrators", "description": ""})"},
      {R"({"name_only": "true"})", R"({"name": "administrators", "description": ""})"},
      {R"({"name_only": false})",
       R"({"name": "administrators", "description": "Local administrators", "gid": 0})"},
      {R"({"name_only": "false"})",
       R"({"name": "administrators", "description": "Local administrators", "gid": 0})"},
      {R"({"type": "ldap"})", R"({"name": "dev@example.com", "description": ""})"},
      {R"({"type": "ldap", "name_only": false})",
       R"({"name": "dev@example.com", "description": "Developers"})"},
      {R"({"type": "domain", "domain_name": "IT"})",
       R"({"name": "CORP\\Admins", "description": "Domain administrators", "fullname": "",
           "email": "it@corp.example", "managedby": ""})"},
      {R"({"type": "domain", "domain_name": "IT", "name_only": "false"})",
       R"({"name": "CORP\\Admins", "description": "Domain administrators", "fullname": "",
           "email": "it@corp.example", "managedby": "", "gid": 200000})"},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.params);
    Json::Value answer = List(c.params);
    ASSERT_TRUE(Succeeded(answer)) << JsonText(answer);
    EXPECT_EQ(answer["data"]["groups"][0], ParseJson(c.first));
  }
}

// The spelling must match exactly: staff lists Bob, so Bob is a member and bob is not. The request
// for bob is still answered, and bob still counts as a member of users.
TEST_F(GroupList, IsMemberCountsExactSpellingAndUsersHoldsEveryone) {
  struct Case {
    const char* user;
    std::map<std::string, bool> member;
  };
  const Case cases[] = {
      // "users" lists nobody but holds everyone; "Ärzte" lists ANN, not ann.
      {"ann", {{"administrators", false}, {"staff", true}, {"users", true}, {"Ärzte", false}}},
      {"Bob", {{"administrators", false}, {"staff", true}, {"users", true}, {"Ärzte", false}}},
      {"bob", {{"administrators", false}, {"staff", false}, {"users", true}, {"Ärzte", false}}},
      {"admin", {{"administrators", true}, {"staff", false}, {"users", true}, {"Ärzte", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    Json::Value params(Json::objectValue);
    params["user"] = c.user;
    params["name_only"] = false;
    Json::Value answer = Call("list", params);
    ASSERT_TRUE(Succeeded(answer)) << JsonText(answer);
    std::map<std::string, bool> seen;
    for (const Json::Value& g : answer["data"]["groups"]) {
      EXPECT_TRUE(g.isMember("gid") && g.isMember("description")) << JsonText(g);
      // A missing is_member would read as null and so as false; the users entry, true in each
      // case, shows that the key is present there.
      seen[g["name"].asString()] = g["is_member"].asBool();
    }
    EXPECT_EQ(seen, c.member);
  }
  // Without "user" no group carries the key.
  for (const Json::Value& g : List("{}")["data"]["groups"]) EXPECT_FALSE(g.isMember("is_member"));
}

struct CodeCase {
  const char* params;
  int code;
};

// The rows mark the edges of what is accepted: -1 is a valid limit but not a valid offset, and
// type is matched with its case. user takes a name without a domain part, and only for local
// groups. The fixture has LDAP bound and the domain joined, so the last two rows get 3201 from the
// user rule, not a state error.
TEST_F(GroupList, RefusesBadParameters) {
  const CodeCase cases[] = {
      {R"({"offset": -1})", 3201},
      {R"({"limit": -2})", 3201},
      {R"({"offset": "1"})", 3201},
      {R"({"limit": 1.5})", 3201},
      {R"({"type": "LOCAL"})", 3201},
      {R"({"type": "nope"})", 3201},
      {R"({"type": ["local"]})", 3201},
      {R"({"domain_name": {}})", 3201},
      {R"({"substr": []})", 3201},
      {R"({"name_only": 1})", 3201},
      {R"({"name_only": "yes"})", 3201},
      {R"({"user": "CORP\\ann"})", 3201},
      {R"({"user": "ann@example.com"})", 3201},
      {R"({"user": "ann", "type": "ldap"})", 3201},
      {R"({"user": "ann", "type": "domain"})", 3201},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.params);
    Json::Value answer = List(c.params);
    EXPECT_FALSE(Succeeded(answer));
    EXPECT_EQ(ErrorCode(answer), c.code);
  }
}

TEST_F(GroupList, DirectorySortsSearchesAndNeverThrowsOnOddValues) {
  const PageCase cases[] = {
      // Descending unless "ASC"; an absent email sorts last going down.
      {R"({"type": "domain", "sort_by": "email"})", {"CORP\\staff", "CORP\\Admins", "LAB\\staff"}, 3, 0},
      {R"({"type": "domain", "sort_by": "email", "sort_direction": "ASC"})",
       {"LAB\\staff", "CORP\\Admins", "CORP\\staff"}, 3, 0},
      {R"({"type": "domain", "sort_by": "email", "sort_direction": "asc"})",
       {"CORP\\staff", "CORP\\Admins", "LAB\\staff"}, 3, 0},
      {R"({"type": "domain", "sort_by": "name"})", {"LAB\\staff", "CORP\\staff", "CORP\\Admins"}, 3, 0},
      {R"({"type": "domain", "sort_direction": "ASC"})", kDomain, 3, 0},
      {R"({"type": "domain", "sort_by": "Email"})", kDomain, 3, 0},
      // Search fields: JSON keys, exact; unknown ones ignored; Name by default.
      {R"({"type": "domain", "substr": "CORP.EXAMPLE", "searchFields": ["email", "bogus"]})",
       {"CORP\\Admins", "CORP\\staff"}, 2, 0},
      {R"({"type": "domain", "substr": "corp.example"})", {}, 0, 0},
      {R"({"type": "domain", "substr": "corp.example", "searchFields": "email"})", {}, 0, 0},
      {R"({"type": "domain", "substr": "hr", "searchFields": ["managedby", "fullname"]})",
       {"CORP\\staff"}, 1, 0},
      // Values of the wrong type read as absent.
      {R"({"type": "domain", "sort_by": ["email"], "sort_direction": {"a": 1}})", kDomain, 3, 0},
      {R"({"type": "domain", "substr": "corp.example", "searchFields": [1, {"a": 1}, ["email"], null, "email"]})",
       {"CORP\\Admins", "CORP\\staff"}, 2, 0},
      {R"({"type": "domain", "searchFields": {"email": 1}, "sort_by": 7})", kDomain, 3, 0},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.params);
    Json::Value answer = List(c.params);
    ASSERT_TRUE(Succeeded(answer)) << JsonText(answer);
    EXPECT_EQ(NamesOf(answer, "groups"), c.names);
    EXPECT_EQ(answer["data"]["total"], c.total);
  }
}

struct StateCase {
  const char* label;
  std::function<void(Json::Value&)> edit;
  const char* params;
  int code;  // 3200: success with `names` and `total`
  Names names = {};
  int total = 0;
  bool directory_shape = false;  // the objects carry the directory's keys
};

// The source's state is checked before the user rule, so unbound LDAP with a user gives 3214, not
// 3201. When the directory enumeration fails, the general one answers instead. There is no such
// fallback when the option handle or a search or sort field fails: those rows end in 3299.
TEST_F(GroupList, FollowsDirectoryStatesAndLibraryFailures) {
  auto fail = [](const char* function) {
    return [function](Json::Value& f) { FailFrom(&f, function, 768); };
  };
  // The enumeration hands `after` results to the module, then fails.
  auto fail_after = [](const char* function, int after) {
    // With after at 2, the two results already delivered must not reach the answer: the directory
    // row expects three groups, not five, and the local row an error instead of a partial list.
    return [function, after](Json::Value& f) { FailFrom(&f, function, 768, after); };
  };
  // With trust_domains on, domain_name selects by domain instead of OU, in any case: corp picks
  // both CORP groups. Without domain_name, sort_by has no effect: sorting by email would put
  // CORP\staff first, but kDomain is expected.
  auto trust = [](Json::Value& f) { f["domain"]["trust_domains"] = true; };
  // In the row that falls back with a window, STAFF matches CORP\staff and LAB\staff, so total is
  // 2 and offset 1 leaves LAB\staff. A name-only local list does not need descriptions, so the
  // same KOVAGroupDescGet failure that empties the full list leaves it whole.
  const StateCase cases[] = {
      {"LDAP not bound", [](Json::Value& f) { f["ldap"]["bound"] = false; },
       R"({"type": "ldap"})", 3214},
      {"LDAP not bound comes before the user rule",
       [](Json::Value& f) { f["ldap"]["bound"] = false; }, R"({"type": "ldap", "user": "ann"})", 3214},
      {"LDAP state unreadable", fail("KOVALDAPIsBinded"), R"({"type": "ldap"})", 3214},
      {"domain not joined", [](Json::Value& f) { f["domain"]["joined"] = false; },
       R"({"type": "domain"})", 3215},
      {"domain not joined comes before the user rule",
       [](Json::Value& f) { f["domain"]["joined"] = false; },
       R"({"type": "domain", "user": "ann"})", 3215},
      {"domain database building", [](Json::Value& f) { f["domain"]["building"] = true; },
       R"({"type": "domain"})", 3203},
      {"trusted domains without a domain: the general enumeration", trust,
       R"({"type": "domain", "sort_by": "email"})", 3200, kDomain, 3, false},
      {"trusted domains with a domain: the directory by domain", trust,
       R"({"type": "domain", "domain_name": "corp"})", 3200, {"CORP\\Admins", "CORP\\staff"}, 2, true},
      {"directory failure falls back with the same window and substring",
       fail("KOVAWinsDomainCoreFullDbEnum"),
       R"({"type": "domain", "substr": "STAFF", "offset": 1, "sort_by": "email"})", 3200,
       {"LAB\\staff"}, 2, false},
      {"directory failing part way: what it delivered is dropped",
       fail_after("KOVAWinsDomainCoreFullDbEnum", 2), R"({"type": "domain", "sort_by": "email"})",
       3200, kDomain, 3, false},
      {"general enumeration failure", fail("KLIBGroupInfoEnumBySubstr"), "{}", 3299},
      {"general enumeration failing part way", fail_after("KLIBGroupInfoEnumBySubstr", 2), "{}",
       3299},
      {"both enumerations fail", [](Json::Value& f) {
         f["failures"]["KOVAWinsDomainCoreFullDbEnum"] = 768;
         f["failures"]["KLIBGroupInfoEnumBySubstr"] = 768;
       }, R"({"type": "domain"})", 3299},
      {"no option handle", fail("KOVAWinsDomainEnumOptAlloc"), R"({"type": "domain"})", 3299},
      {"search field refused", fail("KOVAWinsDomainEnumOptAddSearchFields"),
       R"({"type": "domain", "searchFields": ["name"]})", 3299},
      {"search field refusal needs a known key", fail("KOVAWinsDomainEnumOptAddSearchFields"),
       R"({"type": "domain", "searchFields": ["bogus"]})", 3200, kDomain, 3, true},
      {"sort field refused", fail("KOVAWinsDomainEnumOptAddSortFields"),
       R"({"type": "domain", "sort_by": "name"})", 3299},
      // A group whose description cannot be read is left out; the total stays.
      {"descriptions unreadable", fail("KOVAGroupDescGet"), R"({"name_only": false})", 3200, {}, 4, false},
      {"descriptions not needed", fail("KOVAGroupDescGet"), "{}", 3200, kLocal, 4, false},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.label);
    // SetUp runs once for the test, not once per row, so each row imports a full fixture and
    // relies on that to clear the failures of the row before.
    ImportVariant(c.edit);
    Json::Value answer = List(c.params);
    if (c.code != 3200) {
      EXPECT_FALSE(Succeeded(answer)) << JsonText(answer);
      EXPECT_EQ(ErrorCode(answer), c.code);
      continue;
    }
    ASSERT_TRUE(Succeeded(answer)) << JsonText(answer);
    EXPECT_EQ(NamesOf(answer, "groups"), c.names);
    EXPECT_EQ(answer["data"]["total"], c.total);
    for (const Json::Value& g : answer["data"]["groups"]) {
      // This key tells which enumeration answered. The directory includes it even for a group
      // without an email, such as LAB\staff in the bogus search field row.
      EXPECT_EQ(g.isMember("email"), c.directory_shape) << JsonText(g);
    }
  }
}

TEST_F(GroupList, LdapGroupFileMustExist) {
  ASSERT_EQ(std::remove(ldap_file_.c_str()), 0);
  Json::Value answer = List(R"({"type": "ldap"})");
  // Restored before the checks, because later tests share the file and SetUp does not create it.
  WriteLdapFile();
  EXPECT_EQ(ErrorCode(answer), 3203);
  EXPECT_TRUE(Succeeded(List(R"({"type": "ldap"})")));
}

TEST_F(GroupList, WaitsForAWriterThenGivesUp) {
  // Held to the end of the test, so all four calls meet a taken lock.
  HeldLock writer(RootPath(*store_, "tmp/grouplock"));
  EXPECT_EQ(ErrorCode(List("{}")), 3202);
  EXPECT_EQ(ErrorCode(List(R"({"type": "domain"})")), 3202);
  // Parameters are judged before the lock is asked for.
  EXPECT_EQ(ErrorCode(List(R"({"offset": -1})")), 3201);
  EXPECT_EQ(ErrorCode(List(R"({"type": "nope"})")), 3201);
}

}  // namespace
}  // namespace kova::test::reads
