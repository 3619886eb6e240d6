// Fault: a member write arrived in the store as a rename of the group to the
// name the caller spelled, so writing the members of "STAFF" renamed "staff"
// to "STAFF", and writing the members of "USERS" failed with 0xB700 because
// a built-in group keeps its name. A member write now leaves the name as
// stored.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TempStore.h"
#include "kova/account.h"
#include "kova/klib_error.h"

namespace kova::test {
namespace {

struct RecordFree {
  void operator()(GroupRecord* g) const { KOVAGroupFree(g); }
};
using Record = std::unique_ptr<GroupRecord, RecordFree>;

TEST(MemberWriteRenamesTheGroup, NameStaysAsStored) {
  TempStore store(R"json({
    "users": [{"name": "admin", "uid": 0}, {"name": "ann", "uid": 1000}],
    "groups": [{"name": "users", "gid": 100, "members": []},
               {"name": "staff", "gid": 1000, "members": ["admin"]}]
  })json");
  store.UseInProcess();
  struct Case {
    const char* spelled;
    const char* stored;
    uint32_t gid;
  } cases[] = {{"STAFF", "staff", 1000}, {"USERS", "users", 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spelled);
    const char* members[] = {"ann", nullptr};
    GroupRecord* raw = nullptr;
    ASSERT_EQ(KOVAGroupAlloc(&raw, c.spelled, c.gid, members), 0);
    Record written(raw);
    EXPECT_EQ(KOVALocalAccountGroupSet(c.spelled, written.get()), 0) << std::hex << KLIBCErrGet();

    raw = nullptr;
    ASSERT_EQ(KOVAGroupGet(c.stored, &raw), 0);
    Record read(raw);
    EXPECT_STREQ(read->name, c.stored);
    ASSERT_NE(read->members[0], nullptr);
    EXPECT_STREQ(read->members[0], "ann");
    EXPECT_EQ(read->members[1], nullptr);
  }
}

}  // namespace
}  // namespace kova::test
