// The store's kept row counts against count(*), read with SQLite directly.
#pragma once

#include <sqlite3.h>

#include <string>

namespace kova::test {

// "" when every kept count equals its table's count(*); otherwise one
// "table: kept N, counted M" line per disagreement (or the SQL error).
inline std::string WrongRowCounts(sqlite3* db) {
  static constexpr const char* kSql =
      "SELECT name, n, CASE name"
      " WHEN 'groups' THEN (SELECT count(*) FROM groups)"
      " WHEN 'domain_groups' THEN (SELECT count(*) FROM domain_groups)"
      " WHEN 'ldap_groups' THEN (SELECT count(*) FROM ldap_groups)"
      " WHEN 'users' THEN (SELECT count(*) FROM users)"
      " WHEN 'domain_users' THEN (SELECT count(*) FROM domain_users)"
      " WHEN 'ldap_users' THEN (SELECT count(*) FROM ldap_users) END"
      " FROM row_counts ORDER BY name";
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, kSql, -1, &s, nullptr) != SQLITE_OK) return sqlite3_errmsg(db);
  std::string out;
  int rows = 0;
  while (sqlite3_step(s) == SQLITE_ROW) {
    ++rows;
    if (sqlite3_column_int64(s, 1) == sqlite3_column_int64(s, 2)) continue;
    out += reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    out += ": kept " + std::to_string(sqlite3_column_int64(s, 1)) + ", counted " +
           std::to_string(sqlite3_column_int64(s, 2)) + "\n";
  }
  sqlite3_finalize(s);
  if (rows != 6) out += "row_counts holds " + std::to_string(rows) + " counts, not 6\n";
  return out;
}

// The same for the store file at `path`.
inline std::string WrongRowCounts(const std::string& path) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    out = "cannot open " + path;
  } else {
    sqlite3_busy_timeout(db, 10000);
    out = WrongRowCounts(db);
  }
  sqlite3_close(db);
  return out;
}

}  // namespace kova::test
