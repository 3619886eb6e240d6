/*
 * Reads a single kept total, or rebuilds the totals in one UPDATE statement. Neither function
 * opens a transaction of its own.
 */
#include "store/RowCounts.h"

#include "kova/klib_error.h"
#include "store/Db.h"

namespace kova::accounts {

Status ReadRowCount(Session* db, const char* table, int64_t* count) {
  Stmt s;
  KOVA_TRY(Prepare(db, "SELECT n FROM row_counts WHERE name = ?", &s));
  BindText(s.get(), 1, table);
  bool row = false;
  KOVA_TRY(Step(s.get(), &row));
  // A missing row is an error, not zero, so that it can't pass for an empty table; *count stays
  // untouched.
  if (!row) return KOVA_FAIL(KLIB_ERR_STORE, "the store keeps no count of its rows");
  *count = ColumnInt(s.get(), 0);
  return Status::Ok();
}

// The counted tables are the ones the schema gives a row of row_counts.
Status RecountRows(Session* db) {
  // The UPDATE visits each row of row_counts, and ELSE n leaves a name not listed here unchanged,
  // where a CASE without it would give NULL.
  return ExecSql(db,
                 "UPDATE row_counts SET n = CASE name"
                 " WHEN 'groups' THEN (SELECT count(*) FROM groups)"
                 " WHEN 'domain_groups' THEN (SELECT count(*) FROM domain_groups)"
                 " WHEN 'ldap_groups' THEN (SELECT count(*) FROM ldap_groups)"
                 " WHEN 'users' THEN (SELECT count(*) FROM users)"
                 " WHEN 'domain_users' THEN (SELECT count(*) FROM domain_users)"
                 " WHEN 'ldap_users' THEN (SELECT count(*) FROM ldap_users) ELSE n END");
}

}  // namespace kova::accounts
