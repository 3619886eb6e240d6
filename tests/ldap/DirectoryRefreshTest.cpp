// A real slapd as the LDAP source: its groups and users come through a
// refresh into the store and out of the module over HTTP like local groups;
// later changes in the directory show after the next refresh, and only they
// are written.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DirectoryKit.h"
#include "Host.h"
#include "Slapd.h"
#include "StoreView.h"
#include "TempStore.h"

namespace kova::test::directory {
namespace {

// Follows directory entries from slapd through `ldap refresh` into the store's tables and out
// again over HTTP. DirectoryRefresh builds one large directory for its whole suite and shares
// server, store, host and the first refresh's result, so its tests must only read.
// DirectoryChanges builds a small directory for each test, because its tests modify the entries
// and compare the cached rows before and after. Expected values follow from the numbering: user N
// has uid 20000 + N, and group N has gid 10000 + N in the large directory and 6000 + N in the
// small one.
constexpr int kGroups = 1000;
// Must be at least kGroups + 2, because group i takes users i to i + 2: grp0999 needs user1001.
constexpr int kUsers = 2000;

// Pads to four digits, so Num(7) is "0007" and names sort as text in the order of their numbers. i
// must lie between 0 and 9999: with five digits the unsigned 4 - s.size() wraps round and the
// string cannot be built.
std::string Num(int i) {
  std::string s = std::to_string(i);
  return std::string(4 - s.size(), '0') + s;
}

// 1,000 groups of three members, one group of every user, and "École".
std::string Directory() {
  std::string ldif;
  std::vector<std::string> everyone;
  for (int i = 0; i < kUsers; ++i) {
    ldif += UserLdif("user" + Num(i), 20000 + i);
    everyone.push_back("user" + Num(i));
  }
  for (int i = 0; i < kGroups; ++i)
    ldif += GroupLdif(false, "grp" + Num(i), 10000 + i,
                      {"user" + Num(i), "user" + Num(i + 1), "user" + Num(i + 2)},
                      "group " + std::to_string(i));
  ldif += GroupLdif(false, "big", 9000, everyone, "Everyone");
  // The name begins with a letter outside ASCII. Its UTF-8 bytes sort after every "grp" name,
  // which puts it last in the list, and searching for it tests case folding beyond ASCII.
  ldif += GroupLdif(false, "École", 9001, {"user0007"}, "Schule");
  return ldif;
}

class DirectoryRefresh : public ::testing::Test {
 protected:
  // The order matters: the store needs the server's settings before the refresh, and the refresh
  // comes before the host so that the host starts on a filled store. The first result is kept
  // because it cannot be had again: a second refresh would find nothing to add.
  static void SetUpTestSuite() {
    slapd_ = std::make_unique<Slapd>(SlapdConfig{}, Directory());
    store_ = std::make_unique<TempStore>();
    PointAt(*store_, *slapd_);
    first_ = Refresh(*store_);
    host_ = std::make_unique<Host>(*store_);
  }
  // Goes backwards through what SetUpTestSuite built, so the host stops before the store it reads
  // is removed, and the server goes last.
  static void TearDownTestSuite() {
    host_.reset();
    store_.reset();
    slapd_.reset();
  }
  void SetUp() override { ASSERT_TRUE(slapd_->ok()); }

  static Json::Value Call(const char* api, const char* method, const std::string& params) {
    return host_->Call(api, method, ParseJson(params));
  }

  // Static, since gtest makes a new fixture object for each test, and held by pointer so that
  // TearDownTestSuite decides when each one ends.
  inline static std::unique_ptr<Slapd> slapd_;
  inline static std::unique_ptr<TempStore> store_;
  inline static std::unique_ptr<Host> host_;
  inline static CliResult first_;
};

TEST_F(DirectoryRefresh, FirstRefreshReportsWhatItRead) {
  EXPECT_EQ(first_.status, 0) << first_.err;
  // 1000 numbered groups, "big" and "École" make 1002; with 2000 users that is 3002 rows added.
  // rfind with position 0 tests only the beginning of the line, leaving the rest after the last
  // semicolon open.
  EXPECT_EQ(first_.out.rfind("ldap refresh: 1002 groups, 2000 users; +3002 ~0 -0; ", 0), 0u)
      << first_.out;
  Json::Value status = Status(*store_);
  EXPECT_EQ(status["bound"], true);
  EXPECT_EQ(status["groups"], 1002);
  EXPECT_EQ(status["users"], 2000);
  EXPECT_TRUE(status["last_success"].isString());
  EXPECT_TRUE(status["last_error"].isNull());
  // Every cached row keeps its entry's entryUUID.
  EXPECT_EQ(Rows(*store_, "SELECT count(*) FROM ldap_groups WHERE uuid IS NULL"),
            std::vector<std::string>{"0"});
  EXPECT_EQ(Rows(*store_, "SELECT count(*) FROM ldap_users WHERE uuid IS NULL"),
            std::vector<std::string>{"0"});
}

TEST_F(DirectoryRefresh, ListPagesAndSearchesLikeLocalGroups) {
  // `total` counts the matches before paging: "GRP099" finds grp0990 to grp0999, so it is 10
  // although the limit lets two through. Offset 1000 of 1002 leaves two names, fewer than the
  // limit of 5. The search ignores case and covers the domain part as well, so "@EXAMPLE.COM"
  // matches all 1002.
  struct Case {
    std::string params;
    std::vector<std::string> names;
    int total;
  } cases[] = {
      {R"({"type": "ldap", "limit": 3})", {"big@example.com", "grp0000@example.com", "grp0001@example.com"}, 1002},
      {R"({"type": "ldap", "offset": 1000, "limit": 5})", {"grp0999@example.com", "École@example.com"}, 1002},
      {R"({"type": "ldap", "substr": "éCOLE"})", {"École@example.com"}, 1},
      {R"({"type": "ldap", "substr": "GRP099", "limit": 2})", {"grp0990@example.com", "grp0991@example.com"}, 10},
      {R"({"type": "ldap", "substr": "@EXAMPLE.COM", "offset": 1001})", {"École@example.com"}, 1002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Json::Value answer = Call("KOVA.Core.Group", "list", c.params);
    ASSERT_TRUE(Succeeded(answer)) << answer.toStyledString();
    std::vector<std::string> names;
    for (const Json::Value& g : answer["data"]["groups"]) names.push_back(g["name"].asString());
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(answer["data"]["total"], c.total);
  }
}

TEST_F(DirectoryRefresh, GetFindsByNameAndNumber) {
  // Names are answered first and then numbers, each in the order asked: big, then 9001, then
  // 10005, which is 10000 + 5 and so grp0005. The unknown name gets an entry under "errors" while
  // the call as a whole succeeds. "BIG" is found, but comes back spelled as in the directory.
  Json::Value answer =
      Call("KOVA.Core.Group", "get", R"({"name": ["BIG@example.com", "nobody@example.com"], "gid": [9001, 10005]})");
  ASSERT_TRUE(Succeeded(answer)) << answer.toStyledString();
  EXPECT_EQ(answer["data"], ParseJson(R"({
    "groups": [{"name": "big@example.com", "gid": 9000, "description": ""},
               {"name": "École@example.com", "gid": 9001, "description": ""},
               {"name": "grp0005@example.com", "gid": 10005, "description": ""}],
    "errors": [{"name": "nobody@example.com", "code": 3205}]})"));
}

TEST_F(DirectoryRefresh, AdminChecksAnswerForDirectoryNames) {
  Json::Value groups = Call("KOVA.Core.Group", "admin_check", R"({"name": ["big@example.com"], "gid": [9001]})");
  ASSERT_TRUE(Succeeded(groups)) << groups.toStyledString();
  EXPECT_EQ(groups["data"], ParseJson(R"({"groups": [{"name": "big@example.com", "is_admin": false},
                                                     {"name": "École@example.com", "is_admin": false}]})"));
  // Here name and uid are single values, not arrays, and each gives its own entry in "users".
  // 21999 is 20000 + 1999, hence user1999.
  Json::Value users = Call("KOVA.Core.Group.Member", "admin_check", R"({"name": "user0001@example.com", "uid": 21999})");
  ASSERT_TRUE(Succeeded(users)) << users.toStyledString();
  EXPECT_EQ(users["data"], ParseJson(R"({"users": [{"name": "user0001@example.com", "is_admin": false},
                                                   {"name": "user1999@example.com", "is_admin": false}]})"));
}

TEST_F(DirectoryRefresh, TheLargeGroupKeepsEveryMemberInOrder) {
  std::vector<std::string> members = Rows(
      *store_, "SELECT m.name FROM ldap_group_members m JOIN ldap_groups g ON g.id = m.group_id "
               "WHERE g.name = 'big@example.com' ORDER BY m.pos");
  // Stops the test on a wrong count, since front() and back() below need a list that is not empty.
  ASSERT_EQ(members.size(), static_cast<size_t>(kUsers));
  EXPECT_EQ(members.front(), "user0000@example.com");
  EXPECT_EQ(members.back(), "user1999@example.com");
}

// A small directory of its own: this one is changed.
class DirectoryChanges : public ::testing::Test {
 protected:
  // The first refresh fills the cache with 20 groups and two users, so the next one, made by the
  // test, reports only what the test changed.
  void SetUp() override {
    std::string ldif = UserLdif("ann", 5000) + UserLdif("bob", 5001);
    for (int i = 0; i < 20; ++i)
      ldif += GroupLdif(false, "grp" + Num(i), 6000 + i, {"ann"}, "group " + std::to_string(i));
    slapd_ = std::make_unique<Slapd>(SlapdConfig{}, ldif);
    ASSERT_TRUE(slapd_->ok());
    PointAt(store_, *slapd_);
    ASSERT_EQ(Refresh(store_).status, 0);
  }

  // Every cached row: groups with their members in order, then users.
  std::vector<std::string> Cache() {
    StoreView view(store_.store_path());
    std::map<std::string, std::string> members;  // by group id: "a,b"
    for (const StoreView::Row& m :
         view.Query("SELECT group_id, name FROM ldap_group_members ORDER BY group_id, pos")) {
      // The first member of a group creates its empty string, and later ones are put after a
      // comma. The query sorts by pos, so a changed member order would change the row's text and
      // show up in a comparison.
      std::string& list = members[m[0].value_or("")];
      list += (list.empty() ? "" : ",") + m[1].value_or("");
    }
    std::vector<std::string> rows;
    for (const std::string& g :
         view.Lines("SELECT id, name, gid, description, uuid FROM ldap_groups ORDER BY id")) {
      // The id is the first column, so the text before the first bar is the key into the member
      // map. A group without members gets "<null>".
      const auto list = members.find(g.substr(0, g.find('|')));
      rows.push_back(g + "|" + (list == members.end() ? "<null>" : list->second));
    }
    for (const std::string& u : view.Lines("SELECT id, name, uid, uuid FROM ldap_users ORDER BY id"))
      rows.push_back(u);
    return rows;
  }

  std::unique_ptr<Slapd> slapd_;
  TempStore store_;
};

TEST_F(DirectoryChanges, ShowAfterTheNextRefreshAndNothingElseIsWritten) {
  std::vector<std::string> before = Cache();
  ASSERT_TRUE(slapd_->Modify(
      "dn: cn=grp0001,ou=groups,dc=example,dc=com\nchangetype: modify\nreplace: description\n"
      "description: changed\n-\nadd: memberUid\nmemberUid: bob\n\n"
      "dn: cn=grp0002,ou=groups,dc=example,dc=com\nchangetype: delete\n\n"
      "dn: cn=grp0003,ou=groups,dc=example,dc=com\nchangetype: modrdn\nnewrdn: cn=renamed\n"
      "deleteoldrdn: 1\n\n"
      "dn: cn=added,ou=groups,dc=example,dc=com\nchangetype: add\nobjectClass: posixGroup\n"
      "cn: added\ngidNumber: 7000\nmemberUid: bob\n\n"));
  CliResult r = Refresh(store_);
  ASSERT_EQ(r.status, 0) << r.err;
  // The new entry is the +1 and grp0002 the -1. grp0001 counts once although both its description
  // and its members changed, and the renamed grp0003 is the second change. Matched by name
  // instead, the rename would count as one removal and one addition, giving "+2 ~1 -2".
  EXPECT_EQ(Changes(r), "+1 ~2 -1");

  std::vector<std::string> after = Cache();
  // The bars on both sides make the name match a whole column, not a part of one or a name within
  // a member list. An empty result means that no such row exists, which is how the deletion is
  // checked below.
  auto row_of = [](const std::vector<std::string>& rows, const std::string& name) {
    for (const std::string& row : rows)
      if (row.find("|" + name + "|") != std::string::npos) return row;
    return std::string();
  };
  // The changed and the renamed entry keep their rows and entryUUIDs.
  std::string changed = row_of(after, "grp0001@example.com");
  EXPECT_EQ(changed.substr(0, changed.find('|')), row_of(before, "grp0001@example.com").substr(0, changed.find('|')));
  // 6001 is the gid, 6000 + 1, with the new description in the next column.
  EXPECT_NE(changed.find("|6001|changed|"), std::string::npos) << changed;
  EXPECT_NE(changed.find("|ann@example.com,bob@example.com"), std::string::npos) << changed;
  std::string old3 = row_of(before, "grp0003@example.com"), renamed = row_of(after, "renamed@example.com");
  std::string expected_renamed = old3;
  // Takes the old row and changes only the name, so the comparison also proves that id, gid,
  // description, entryUUID and members stayed. 7 is the length of "grp0003".
  expected_renamed.replace(expected_renamed.find("grp0003"), 7, "renamed");
  EXPECT_EQ(renamed, expected_renamed);
  EXPECT_TRUE(row_of(after, "grp0002@example.com").empty());
  // The two bars after the gid enclose an empty description: the entry was added without one.
  EXPECT_NE(row_of(after, "added@example.com").find("|7000||"), std::string::npos);

  // Nothing else moved.
  std::vector<std::string> untouched_before, untouched_after;
  // Leaves out the entries the test touched, under their old names here and their new ones below.
  // 17 groups and the two users remain on each side, and they must agree in every cached column
  // and in order.
  for (const std::string& row : before)
    if (row.find("grp0001@") == std::string::npos && row.find("grp0002@") == std::string::npos &&
        row.find("grp0003@") == std::string::npos)
      untouched_before.push_back(row);
  for (const std::string& row : after)
    if (row.find("grp0001@") == std::string::npos && row.find("renamed@") == std::string::npos &&
        row.find("added@") == std::string::npos)
      untouched_after.push_back(row);
  EXPECT_EQ(untouched_after, untouched_before);

  // A refresh that finds no change writes nothing to the cache.
  r = Refresh(store_);
  EXPECT_EQ(Changes(r), "+0 ~0 -0");
  // Compares the rows themselves, so the check does not rest on the tool's own count.
  EXPECT_EQ(Cache(), after);
}

// The names change hands through a third one, "swap", because two entries cannot have the same DN
// even for a moment. The refresh runs after all five changes, so it reads only the final state and
// "swap" must not show.
TEST_F(DirectoryChanges, SwappedNamesAndNumbersComeThrough) {
  // Two entries trade their numbers, and two others their names.
  ASSERT_TRUE(slapd_->Modify(
      "dn: cn=grp0004,ou=groups,dc=example,dc=com\nchangetype: modify\nreplace: gidNumber\ngidNumber: 6005\n\n"
      "dn: cn=grp0005,ou=groups,dc=example,dc=com\nchangetype: modify\nreplace: gidNumber\ngidNumber: 6004\n\n"
      "dn: cn=grp0006,ou=groups,dc=example,dc=com\nchangetype: modrdn\nnewrdn: cn=swap\ndeleteoldrdn: 1\n\n"
      "dn: cn=grp0007,ou=groups,dc=example,dc=com\nchangetype: modrdn\nnewrdn: cn=grp0006\ndeleteoldrdn: 1\n\n"
      "dn: cn=swap,ou=groups,dc=example,dc=com\nchangetype: modrdn\nnewrdn: cn=grp0007\ndeleteoldrdn: 1\n\n"));
  CliResult r = Refresh(store_);
  ASSERT_EQ(r.status, 0) << r.err;
  // Each of the four entries differs in one value, its number or its name, and none is new or
  // gone.
  EXPECT_EQ(Changes(r), "+0 ~4 -0");
  // The range holds just the four entries concerned. 6004 now belongs to grp0005, while 6006
  // stayed with its entry, whose name went from grp0006 to grp0007.
  EXPECT_EQ(Rows(store_, "SELECT name, gid FROM ldap_groups WHERE gid BETWEEN 6004 AND 6007 ORDER BY gid"),
            (std::vector<std::string>{"grp0005@example.com|6004", "grp0004@example.com|6005",
                                      "grp0007@example.com|6006", "grp0006@example.com|6007"}));
}

}  // namespace
}  // namespace kova::test::directory
