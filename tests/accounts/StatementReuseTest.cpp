// Statements released on this thread's connection are kept for reuse: a
// reused one must start afresh (no rows left over, no old bindings), one in
// use is never handed out twice, and a store switch never reuses a
// statement of the old store.
#include <gtest/gtest.h>

#include "TempStore.h"
#include "store/Db.h"

namespace kova::accounts {
namespace {

constexpr const char* kByGid = "SELECT name FROM groups WHERE gid >= ? ORDER BY gid";

std::string FirstName(Session* db, int64_t gid, bool bind) {
  Stmt s;
  EXPECT_TRUE(Prepare(db, kByGid, &s).ok());
  if (bind) BindInt(s.get(), 1, gid);
  bool row = false;
  EXPECT_TRUE(Step(s.get(), &row).ok());
  return row ? ColumnText(s.get(), 0) : "(none)";
}

TEST(StatementReuse, StartsAfreshWithoutOldBindings) {
  test::TempStore store(test::kInitFixture);
  store.UseInProcess();
  Session* db = nullptr;
  ASSERT_TRUE(Connection(&db).ok());
  {
    // Left in the middle of its rows.
    Stmt s;
    ASSERT_TRUE(Prepare(db, kByGid, &s).ok());
    BindInt(s.get(), 1, 0);
    bool row = false;
    ASSERT_TRUE(Step(s.get(), &row).ok());
    ASSERT_TRUE(row);
  }
  EXPECT_EQ(FirstName(db, 100, true), "everyone");
  // An unbound parameter is NULL again, so nothing matches.
  EXPECT_EQ(FirstName(db, 0, false), "(none)");
  // Released mid-read, it holds no read of the store: a write goes through.
  Transaction tx;
  EXPECT_TRUE(tx.Begin(db).ok());
  EXPECT_TRUE(tx.Commit().ok());
}

TEST(StatementReuse, OneInUseIsNotHandedOutAgain) {
  test::TempStore store(test::kInitFixture);
  store.UseInProcess();
  Session* db = nullptr;
  ASSERT_TRUE(Connection(&db).ok());
  Stmt outer;
  ASSERT_TRUE(Prepare(db, kByGid, &outer).ok());
  BindInt(outer.get(), 1, 0);
  bool row = false;
  ASSERT_TRUE(Step(outer.get(), &row).ok());
  ASSERT_EQ(ColumnText(outer.get(), 0), "administrators");
  EXPECT_EQ(FirstName(db, 101, true), "users");  // the same text, meanwhile
  ASSERT_TRUE(Step(outer.get(), &row).ok());
  ASSERT_TRUE(row);
  EXPECT_EQ(ColumnText(outer.get(), 0), "everyone");
}

TEST(StatementReuse, AStoreSwitchStartsOver) {
  test::TempStore first(test::kInitFixture);
  test::TempStore second(R"json({"groups": [{"name": "other", "gid": 0}]})json");
  first.UseInProcess();
  Session* db = nullptr;
  ASSERT_TRUE(Connection(&db).ok());
  EXPECT_EQ(FirstName(db, 0, true), "administrators");
  second.UseInProcess();
  ASSERT_TRUE(Connection(&db).ok());
  EXPECT_EQ(FirstName(db, 0, true), "other");
}

}  // namespace
}  // namespace kova::accounts
