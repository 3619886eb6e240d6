/*
 * Writes single rows of `state` and `failures` by upsert, and empties the content tables with one
 * DELETE each. The first failure returns at once, and undoing the tables already emptied is left
 * to the rollback of the caller's transaction.
 */
#include "store/ContentRows.h"

#include "store/Db.h"
#include "store/Schema.h"

namespace kova::accounts {

Status WriteStateFlag(Session* db, const std::string& key, bool value) {
  Stmt s;
  KOVA_TRY(Prepare(db,
                   "INSERT INTO state(key, value) VALUES(?, ?) "
                   "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                   &s));
  BindText(s.get(), 1, key);
  BindInt(s.get(), 2, value ? 1 : 0);
  return Exec(s.get());
}

Status WriteFailureRow(Session* db, const std::string& name, int64_t number, int64_t after) {
  Stmt s;
  KOVA_TRY(Prepare(db,
                   "INSERT INTO failures(name, number, after) VALUES(?, ?, ?) "
                   "ON CONFLICT(name) DO UPDATE SET number = excluded.number, "
                   "after = excluded.after",
                   &s));
  BindText(s.get(), 1, name);
  BindInt(s.get(), 2, number);
  BindInt(s.get(), 3, after);
  return Exec(s.get());
}

// Table names are our own constants, never outside input; dependent tables
// go first.
Status ClearContentTables(Session* db) {
  size_t n = 0;
  while (kDataTables[n]) ++n;
  // The count stops at the null that ends kDataTables. With n = 3 the loop deletes from tables 2,
  // 1 and 0; testing before the decrement keeps the unsigned index from wrapping below zero.
  for (size_t i = n; i-- > 0;) {
    const std::string sql = std::string("DELETE FROM ") + kDataTables[i];
    KOVA_TRY(ExecSql(db, sql.c_str()));
  }
  return Status::Ok();
}

}  // namespace kova::accounts
