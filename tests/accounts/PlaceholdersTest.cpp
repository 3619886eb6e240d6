// The store's placeholders in PostgreSQL's words: numbering as SQLite
// numbers them, quoted text left alone, and which numbers a text uses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/postgres/Placeholders.h"

namespace kova::accounts {
namespace {

TEST(Placeholders, NumberAsSqliteDoes) {
  const struct {
    const char* sql;
    const char* want;
    int count;
    std::vector<bool> used;
  } cases[] = {
      {"SELECT 1", "SELECT 1", 0, {}},
      {"a = ? AND b = ?", "a = $1 AND b = $2", 2, {true, true}},
      // A bare ? follows the highest number so far.
      {"a = ?3 OR b = ? OR c = ?1", "a = $3 OR b = $4 OR c = $1", 4, {true, false, true, true}},
      {"LIMIT ?4 OFFSET ?5", "LIMIT $4 OFFSET $5", 5, {false, false, false, true, true}},
      {"x = '?' AND \"q?\" = ?", "x = '?' AND \"q?\" = $1", 1, {true}},
      {"x = 'it''s ?' AND y = ?12", "x = 'it''s ?' AND y = $12", 12,
       {false, false, false, false, false, false, false, false, false, false, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    int count = -1;
    std::vector<bool> used;
    EXPECT_EQ(ToDollarPlaceholders(c.sql, &count, &used), c.want);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(used, c.used);
  }
}

}  // namespace
}  // namespace kova::accounts
