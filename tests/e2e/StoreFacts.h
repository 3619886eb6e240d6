// What a store file holds, read with SQLite directly (no library code in
// between), for tests that must judge the store after a crash or a race.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <memory>
#include <set>
#include <string>

namespace kova::test::facts {

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using DbPtr = std::unique_ptr<sqlite3, CloseDb>;
struct FinalizeStmt {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StmtPtr = std::unique_ptr<sqlite3_stmt, FinalizeStmt>;

// Opens read-write: a store left by a killed process may need its WAL
// recovered, which a reader does on open.
inline DbPtr OpenStore(const std::string& path) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  DbPtr db(raw);
  if (rc != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errstr(rc);
    return nullptr;
  }
  sqlite3_busy_timeout(db.get(), 10000);
  return db;
}

inline StmtPtr PrepareOrFail(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
  }
  return StmtPtr(raw);
}

// The first column of the first row as text ("" when there is none).
inline std::string FirstText(sqlite3* db, const char* sql) {
  StmtPtr s = PrepareOrFail(db, sql);
  if (!s || sqlite3_step(s.get()) != SQLITE_ROW) return "";
  const unsigned char* t = sqlite3_column_text(s.get(), 0);
  return t != nullptr ? reinterpret_cast<const char*>(t) : "";
}

inline std::string IntegrityCheck(sqlite3* db) { return FirstText(db, "PRAGMA integrity_check"); }

// Member rows (local, LDAP, domain) whose group row is gone.
inline long OrphanMemberRows(sqlite3* db) {
  return std::stol("0" + FirstText(db,
      "SELECT (SELECT count(*) FROM group_members m"
      "        WHERE NOT EXISTS (SELECT 1 FROM groups g WHERE g.id = m.group_id))"
      "     + (SELECT count(*) FROM ldap_group_members m"
      "        WHERE NOT EXISTS (SELECT 1 FROM ldap_groups g WHERE g.id = m.group_id))"
      "     + (SELECT count(*) FROM domain_group_members m"
      "        WHERE NOT EXISTS (SELECT 1 FROM domain_groups g WHERE g.id = m.group_id))"));
}

inline long LocalGroupCount(sqlite3* db) {
  return std::stol("0" + FirstText(db, "SELECT count(*) FROM groups"));
}

// Every local group by exact name, with its member names.
using GroupMembers = std::map<std::string, std::set<std::string>>;
inline GroupMembers LocalGroups(sqlite3* db) {
  GroupMembers out;
  StmtPtr s = PrepareOrFail(db,
      "SELECT g.name, m.name FROM groups g LEFT JOIN group_members m ON m.group_id = g.id");
  while (s && sqlite3_step(s.get()) == SQLITE_ROW) {
    const char* group = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
    const unsigned char* member = sqlite3_column_text(s.get(), 1);
    std::set<std::string>& members = out[group != nullptr ? group : ""];
    if (member != nullptr) members.insert(reinterpret_cast<const char*>(member));
  }
  return out;
}

}  // namespace kova::test::facts
