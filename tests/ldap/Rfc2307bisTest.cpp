// rfc2307bis: members are DNs. A user's DN becomes the user's uid; a group's
// DN brings in that group's members, nested up to three levels below, with
// cycles ignored; a DN outside the users read still names its uid.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "DirectoryKit.h"
#include "Slapd.h"
#include "TempStore.h"

namespace kova::test::directory {
namespace {

// Full DN of a group under Slapd::kGroups. Member values must be whole DNs here, so a nested group
// is written as G("staff"), while plain uids such as "ann" are handed to GroupLdif as they are.
std::string G(const std::string& cn) { return "cn=" + cn + "," + Slapd::kGroups; }

TEST(Rfc2307bis, MemberDnsMapToMemberNames) {
  std::string ldif;
  unsigned uid = 5000;
  // Eight users, ann at 5000 through hal at 5007. There is no entry for ivy, which the "outside"
  // group below depends on.
  for (const char* u : {"ann", "bob", "carl", "dave", "eve", "finn", "gus", "hal"})
    ldif += UserLdif(u, uid++);
  ldif += GroupLdif(true, "staff", 6000, {"ann", "bob"});
  ldif += GroupLdif(true, "nested", 6001, {"carl", G("staff")});
  // A chain to probe the depth limit: from l0, l1 is one level below, l2 two and l3 three, so gus
  // still counts, but l4 is a fourth level and hal is missing from l0. From l1, l4 is only three
  // below, so hal appears there.
  ldif += GroupLdif(true, "l0", 6002, {"dave", G("l1")});
  ldif += GroupLdif(true, "l1", 6003, {"eve", G("l2")});
  ldif += GroupLdif(true, "l2", 6004, {"finn", G("l3")});
  ldif += GroupLdif(true, "l3", 6005, {"gus", G("l4")});
  ldif += GroupLdif(true, "l4", 6006, {"hal"});
  // Each group names the other. Expansion has to stop on returning to the starting group, leaving
  // ann and bob once each.
  ldif += GroupLdif(true, "cyc_a", 6007, {"ann", G("cyc_b")});
  ldif += GroupLdif(true, "cyc_b", 6008, {"bob", G("cyc_a")});
  // The second DN differs from bob's entry only in letter case and must still give "bob".
  ldif += GroupLdif(true, "outside", 6009, {"uid=ivy,ou=elsewhere,dc=example,dc=com", "UID=Bob,OU=People,DC=Example,DC=Com"});
  Slapd slapd(SlapdConfig{true}, ldif);
  ASSERT_TRUE(slapd.ok());
  TempStore store;
  PointAt(store, slapd);
  Set(store, "ldap.schema", "rfc2307bis");
  Set(store, "ldap.domain", "corp.example");
  CliResult r = Refresh(store);
  ASSERT_EQ(r.status, 0) << r.err;
  // Only the start of the line is compared. The 18 additions are the 10 groups plus the 8 users.
  EXPECT_EQ(r.out.rfind("ldap refresh: 10 groups, 8 users; +18 ~0 -0; ", 0), 0u) << r.out << r.err;

  std::map<std::string, std::string> members;
  Json::Value content = store.Export();
  for (const Json::Value& g : content["ldap"]["groups"]) {
    std::string list;
    // Joining in stored order makes the comparison sensitive to order and duplicates, so cyc_a and
    // cyc_b expect the same two names reversed.
    for (const Json::Value& m : g["members"]) list += (list.empty() ? "" : " ") + m.asString();
    members[g["name"].asString()] = list;
  }
  const std::map<std::string, std::string> expected = {
      {"staff@corp.example", "ann@corp.example bob@corp.example"},
      {"nested@corp.example", "carl@corp.example ann@corp.example bob@corp.example"},
      {"l0@corp.example", "dave@corp.example eve@corp.example finn@corp.example gus@corp.example"},
      {"l1@corp.example", "eve@corp.example finn@corp.example gus@corp.example hal@corp.example"},
      {"l2@corp.example", "finn@corp.example gus@corp.example hal@corp.example"},
      {"l3@corp.example", "gus@corp.example hal@corp.example"},
      {"l4@corp.example", "hal@corp.example"},
      {"cyc_a@corp.example", "ann@corp.example bob@corp.example"},
      {"cyc_b@corp.example", "bob@corp.example ann@corp.example"},
      {"outside@corp.example", "ivy@corp.example bob@corp.example"},
  };
  EXPECT_EQ(members, expected);
}

}  // namespace
}  // namespace kova::test::directory
