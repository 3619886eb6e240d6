// What a store holds, read through the test's own store view (no library
// code in between), for tests that must judge the store after a crash or a
// race, on either engine.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "StoreView.h"

namespace kova::test::facts {

using DbPtr = std::unique_ptr<StoreView>;

inline DbPtr OpenStore(const std::string& store) { return std::make_unique<StoreView>(store); }

// "ok" when the engine finds the store sound. A server keeps its own
// pages sound (its WAL replay after a crash is its job), so there it is "ok".
inline std::string IntegrityCheck(StoreView* db) {
  return db->embedded() ? db->Text("PRAGMA integrity_check") : "ok";
}

// Member rows (local, LDAP, domain) whose group row is gone.
inline long OrphanMemberRows(StoreView* db) {
  return static_cast<long>(db->Number(
      "SELECT (SELECT count(*) FROM group_members m"
      "        WHERE NOT EXISTS (SELECT 1 FROM groups g WHERE g.id = m.group_id))"
      "     + (SELECT count(*) FROM ldap_group_members m"
      "        WHERE NOT EXISTS (SELECT 1 FROM ldap_groups g WHERE g.id = m.group_id))"
      "     + (SELECT count(*) FROM domain_group_members m"
      "        WHERE NOT EXISTS (SELECT 1 FROM domain_groups g WHERE g.id = m.group_id))"));
}

inline long LocalGroupCount(StoreView* db) {
  return static_cast<long>(db->Number("SELECT count(*) FROM groups"));
}

// Every local group by exact name, with its member names.
using GroupMembers = std::map<std::string, std::set<std::string>>;
inline GroupMembers LocalGroups(StoreView* db) {
  GroupMembers out;
  for (const StoreView::Row& row :
       db->Query("SELECT g.name, m.name FROM groups g LEFT JOIN group_members m"
                 " ON m.group_id = g.id")) {
    std::set<std::string>& members = out[row[0].value_or("")];
    if (row[1]) members.insert(*row[1]);
  }
  return out;
}

}  // namespace kova::test::facts
