// Group and user lookups over a real store: caseless names, the order local,
// domain, LDAP for names and numbers, records replaced only on success.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "TempStore.h"
#include "kova/account.h"
#include "kova/klib_error.h"

namespace kova::test {
namespace {

// Names and numbers clash across kinds (local "shared" and LDAP "shared",
// domain and LDAP "corp\staff", gids 1000 and 2000), so the order shows.
constexpr const char* kFixture = R"json({
  "users": [{"name": "admin", "uid": 0, "enabled": true},
            {"name": "Zoë", "uid": 1000, "description": "Zoë Adams", "enabled": false},
            {"name": "guest", "uid": 65534, "enabled": false}],
  "groups": [
    {"name": "administrators", "gid": 0, "members": ["admin"]},
    {"name": "Équipe", "gid": 1000, "description": "Team", "members": ["Zoë", "ghost"]},
    {"name": "shared", "gid": 1001, "description": "local one", "members": ["admin"]}
  ],
  "domain": {
    "groups": [
      {"name": "CORP\\staff", "gid": 2000, "members": ["CORP\\erin"]},
      {"name": "CORP\\dup", "gid": 3000}
    ],
    "users": [{"name": "CORP\\erin", "uid": 3000, "real_name": "Erin"},
              {"name": "Zoë", "uid": 3001}]
  },
  "ldap": {
    "groups": [{"name": "ldapers", "gid": 4000, "description": "from LDAP", "members": ["lu"]},
               {"name": "shared", "gid": 4001},
               {"name": "dupgid", "gid": 2000},
               {"name": "ldap1000", "gid": 1000},
               {"name": "corp\\STAFF", "gid": 4002}],
    "users": [{"name": "lu", "uid": 5000}, {"name": "corp\\erin", "uid": 5001}]
  }
})json";

// Records come from the library and must go back through its own free function; a plain delete
// would not match how they were made.
struct GroupFree {
  void operator()(GroupRecord* g) const { KOVAGroupFree(g); }
};
using Group = std::unique_ptr<GroupRecord, GroupFree>;
struct UserFree {
  void operator()(UserRecord* u) const { KOVAUserFree(u); }
};
using User = std::unique_ptr<UserRecord, UserFree>;

// The list ends with a null pointer and has no separate count, so `members` itself must not be
// null. The names are copied, and the result stays valid after the record is freed.
std::vector<std::string> Members(const GroupRecord* g) {
  std::vector<std::string> out;
  for (char** m = g->members; *m; ++m) out.emplace_back(*m);
  return out;
}

// GoogleTest builds a new fixture object for each test, so a test starts with its own store filled
// from kFixture and can't see what another one did.
class Lookup : public ::testing::Test {
 protected:
  void SetUp() override { store_.UseInProcess(); }
  TempStore store_{kFixture};
};

struct GroupCase {
  std::string name;
  uint32_t gid;
  AUTH_TYPE type;
  std::string stored_name;
  std::vector<std::string> members;
};

// "SHARED" is in local (1001) and LDAP (4001) and must give 1001; "corp\STAFF" is in domain (2000)
// and LDAP (4002) and must give 2000. The É shows that folding case covers more than ASCII. The
// name returned is the stored spelling, not the one asked for.
TEST_F(Lookup, GroupsByNameAreCaselessInTheOrderLocalDomainLdap) {
  const GroupCase cases[] = {
      {"ÉQUIPE", 1000, AUTH_TYPE_LOCAL, "Équipe", {"Zoë", "ghost"}},
      {"SHARED", 1001, AUTH_TYPE_LOCAL, "shared", {"admin"}},
      {"corp\\STAFF", 2000, AUTH_TYPE_DOMAIN, "CORP\\staff", {"CORP\\erin"}},
      {"LDAPERS", 4000, AUTH_TYPE_LDAP, "ldapers", {"lu"}},
  };
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Must start as null, because a successful lookup releases the record the pointer already
    // holds.
    GroupRecord* raw = nullptr;
    ASSERT_EQ(KOVAGroupGet(c.name.c_str(), &raw), 0);
    Group g(raw);
    EXPECT_EQ(g->name, c.stored_name);
    EXPECT_EQ(g->gid, c.gid);
    EXPECT_EQ(g->type, c.type);
    EXPECT_EQ(Members(g.get()), c.members);
    uint32_t gid = 0;
    EXPECT_EQ(KOVAGroupGetGID(c.name.c_str(), &gid), 0);
    EXPECT_EQ(gid, c.gid);
  }
}

// Gid 1000 is also LDAP's "ldap1000" and 2000 also LDAP's "dupgid", yet the earlier source wins.
// 4001 finds the LDAP "shared" that a lookup by name never reaches, since the local group of that
// name hides it.
TEST_F(Lookup, GroupsByNumberPreferLocalThenDomainThenLdap) {
  const std::pair<uint32_t, std::string> cases[] = {
      {1000, "Équipe"}, {2000, "CORP\\staff"}, {4001, "shared"}, {3000, "CORP\\dup"}};
  for (const auto& [gid, name] : cases) {
    SCOPED_TRACE(gid);
    GroupRecord* raw = nullptr;
    ASSERT_EQ(KOVAGroupGetByGID(gid, &raw), 0);
    Group g(raw);
    EXPECT_EQ(g->name, name);
  }
}

TEST_F(Lookup, ReplacesAHeldRecordOnlyOnSuccess) {
  // A plain pointer, since the calls below swap the record behind it; a smart pointer would still
  // own the one already released.
  GroupRecord* rec = nullptr;
  const char* const members[] = {"x", nullptr};
  ASSERT_EQ(KOVAGroupAlloc(&rec, "made", KOVA_GID_ANY, members), 0);
  // Success releases the allocated record (the sanitized run sees a leak or
  // double free otherwise) and hands the found one.
  ASSERT_EQ(KOVAGroupGet("administrators", &rec), 0);
  // Keeps the address, so the checks after the failed lookups prove that the very same record is
  // still held, not an equal copy.
  GroupRecord* found = rec;
  EXPECT_STREQ(rec->name, "administrators");
  // Clears the error left by earlier calls, so the code checked next can only come from the failed
  // lookup.
  KLIBCErrSet(KLIB_ERR_NONE, "", 0);
  EXPECT_LT(KOVAGroupGet("nobody", &rec), 0);
  EXPECT_EQ(KLIBCErrGet(), KLIB_ERR_NOT_FOUND);
  EXPECT_EQ(rec, found);
  EXPECT_LT(KOVAGroupGetByGID(123456, &rec), 0);
  EXPECT_EQ(rec, found);
  EXPECT_EQ(KOVAGroupGetByGID(1000, &rec), 0);
  EXPECT_STREQ(rec->name, "Équipe");
  // Only the last record is left to free: the success just above released "administrators".
  KOVAGroupFree(rec);
  KOVAGroupFree(nullptr);
}

TEST_F(Lookup, UnknownNamesAndNullArgumentsFail) {
  GroupRecord* rec = nullptr;
  // No group in the fixture has gid 77, so finding it unchanged shows that a failed lookup doesn't
  // write to the output.
  uint32_t gid = 77;
  EXPECT_LT(KOVAGroupGetGID("nobody", &gid), 0);
  EXPECT_EQ(gid, 77u);
  EXPECT_EQ(KLIBCErrGet(), KLIB_ERR_NOT_FOUND);
  EXPECT_LT(KOVAGroupGet(nullptr, &rec), 0);
  EXPECT_EQ(KLIBCErrGet(), KLIB_ERR_PARAM);
  EXPECT_LT(KOVAGroupGet("shared", nullptr), 0);
  EXPECT_LT(KOVAGroupGetGID("shared", nullptr), 0);
  EXPECT_EQ(rec, nullptr);
}

// Each function searches its own source only: "ldapers" is unknown to the local one and "Équipe"
// to the LDAP one. "shared" exists in both, and through LDAP it gives an empty text, not "local
// one". A group without a description succeeds with "", which differs from the null of an unknown
// group.
TEST_F(Lookup, DescriptionsOfLocalAndLdapGroups) {
  struct Case {
    bool ldap;
    const char* name;
    int rc;
    const char* desc;
  } cases[] = {{false, "équipe", 0, "Team"},     {false, "administrators", 0, ""},
               {false, "ldapers", -1, nullptr},  {true, "LDAPERS", 0, "from LDAP"},
               {true, "shared", 0, ""},          {true, "Équipe", -1, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char* desc = nullptr;
    // Starts at -1 so that a length of 0 for an empty description is known to have been written.
    int len = -1;
    int rc = c.ldap ? KOVALDAPGroupDescGet(c.name, &desc, &len)
                    : KOVAGroupDescGet(c.name, &desc, &len);
    // Folds every negative result into -1, because only the sign is being checked.
    EXPECT_EQ(rc < 0 ? -1 : rc, c.rc);
    if (c.desc) {
      ASSERT_NE(desc, nullptr);
      EXPECT_STREQ(desc, c.desc);
      EXPECT_EQ(len, static_cast<int>(std::string(c.desc).size()));
    } else {
      EXPECT_EQ(desc, nullptr);
      EXPECT_EQ(KLIBCErrGet(), KLIB_ERR_NOT_FOUND);
    }
    // The caller owns the text and releases it with free; on the failing rows it is null, which
    // free accepts.
    std::free(desc);
  }
}

// "ZOË" also exists in the domain with uid 3001 and "corp\ERIN" in LDAP with 5001, so the expected
// 1000 and 3000 show the same order of sources as for groups.
TEST_F(Lookup, UsersByNameAndNumber) {
  struct Case {
    const char* name;
    uint32_t uid;
    AUTH_TYPE type;
    const char* stored;
  } cases[] = {{"ZOË", 1000, AUTH_TYPE_LOCAL, "Zoë"},
               {"corp\\ERIN", 3000, AUTH_TYPE_DOMAIN, "CORP\\erin"},
               {"LU", 5000, AUTH_TYPE_LDAP, "lu"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UserRecord* raw = nullptr;
    ASSERT_EQ(KOVAUserGet(c.name, &raw), 0);
    User u(raw);
    EXPECT_STREQ(u->name, c.stored);
    EXPECT_EQ(u->uid, c.uid);
    EXPECT_EQ(u->type, c.type);
    // Erin and lu have no description in the fixture, and still the field must not be null.
    ASSERT_NE(u->description, nullptr);
    // `raw` still holds the address that `u` owns. Clearing it keeps the next lookup from
    // releasing a record that `u` frees later.
    raw = nullptr;
    ASSERT_EQ(KOVAUserGetByUID(c.uid, &raw), 0);
    User by_uid(raw);
    EXPECT_STREQ(by_uid->name, c.stored);
  }
  UserRecord* raw = nullptr;
  ASSERT_EQ(KOVAUserGet("zoë", &raw), 0);
  User zoe(raw);
  EXPECT_STREQ(zoe->description, "Zoë Adams");
  EXPECT_EQ(zoe->enabled, 0);
  // A second pointer to the record `zoe` owns. This works only because both lookups below fail and
  // leave it alone.
  UserRecord* held = zoe.get();
  EXPECT_LT(KOVAUserGet("nobody", &held), 0);
  EXPECT_EQ(held, zoe.get());
  EXPECT_LT(KOVAUserGetByUID(99999, &held), 0);
  EXPECT_EQ(KLIBCErrGet(), KLIB_ERR_NOT_FOUND);
}

// 65534 and 1000 belong to disabled users and count all the same. 3000 exists only in the domain,
// 5000 only in LDAP, and 1 nowhere.
TEST_F(Lookup, LocalUidsAreOnlyThoseOfLocalUsers) {
  for (uint32_t uid : {0u, 1000u, 65534u}) EXPECT_NE(KLIBUserIsLocalUid(uid), 0) << uid;
  for (uint32_t uid : {3000u, 5000u, 1u}) EXPECT_EQ(KLIBUserIsLocalUid(uid), 0) << uid;
}

}  // namespace
}  // namespace kova::test
