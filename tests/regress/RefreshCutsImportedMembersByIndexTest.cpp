// Fault: the directory refresh cut a cached group's member rows from the
// first difference on by the member's index (`pos >= i`) and wrote new rows
// at positions 0, 1, 2, ..., but rows written by import (or any whole-list
// write) are spread 2^32 apart. A changed member list of a group an import
// had written lost the members before the difference but the first, and an
// added member landed second instead of last. The refresh now plans its
// member rows as every member write does, by their stored positions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Slapd.h"
#include "StoreAtSlapd.h"
#include "TempStore.h"

namespace kova::test {
namespace {

constexpr const char* kImported = R"json({
  "groups": [{"name": "administrators", "gid": 0, "members": []}],
  "ldap": {"bound": true, "groups": [
    {"name": "dev@example.com", "gid": 5000, "description": "Developers",
     "members": ["ann@example.com", "bob@example.com", "carl@example.com"]},
    {"name": "ops@example.com", "gid": 5001, "description": "Operations",
     "members": ["ann@example.com", "bob@example.com"]}]}
})json";

TEST(RefreshCutsImportedMembersByIndex, AChangedListOfAnImportedGroupReadsAsTheDirectorys) {
  Slapd slapd(SlapdConfig{}, GroupLdif(false, "dev", 5000, {"ann", "bob", "dora"}, "Developers") +
                                 GroupLdif(false, "ops", 5001, {"ann", "bob", "carl"}, "Operations"));
  ASSERT_TRUE(slapd.ok());
  TempStore store(kImported);
  ASSERT_TRUE(PointStoreAt(store, slapd));
  CliResult r = OnStore(store, {"ldap", "refresh"});
  ASSERT_EQ(r.status, 0) << r.err;

  const Json::Value groups = store.Export()["ldap"]["groups"];
  ASSERT_EQ(groups.size(), 2u);
  auto members = [](const Json::Value& g) {
    std::vector<std::string> names;
    for (const Json::Value& m : g["members"]) names.push_back(m.asString());
    return names;
  };
  EXPECT_EQ(members(groups[0]), (std::vector<std::string>{"ann@example.com", "bob@example.com",
                                                          "dora@example.com"}));
  EXPECT_EQ(members(groups[1]), (std::vector<std::string>{"ann@example.com", "bob@example.com",
                                                          "carl@example.com"}));
}

}  // namespace
}  // namespace kova::test
