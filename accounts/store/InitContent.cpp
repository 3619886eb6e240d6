/*
 * Runs count queries one by one and stops at the first that finds a row beyond the built-in
 * content. Built-in users and groups are matched by fold and number together, so an "admin" whose
 * uid is not 0 counts as extra. Missing built-in rows and state values of 0 do not count.
 */
#include "store/InitContent.h"

#include "store/Db.h"

namespace kova::accounts {

namespace {

// Each counts what lies beyond the built-in content (InitContent()).
constexpr const char* kBeyondInit[] = {
    "SELECT COUNT(*) FROM users WHERE NOT ((fold = 'admin' AND uid = 0) OR "
    "(fold = 'guest' AND uid = 65534))",
    "SELECT COUNT(*) FROM groups WHERE NOT ((fold = 'administrators' AND gid = 0) OR "
    "(fold = 'everyone' AND gid = 100) OR (fold = 'users' AND gid = 101))",
    "SELECT COUNT(*) FROM group_members m JOIN groups g ON g.id = m.group_id "
    "WHERE NOT (g.fold = 'administrators' AND m.fold = 'admin')",
    "SELECT COUNT(*) FROM config",
    "SELECT COUNT(*) FROM state WHERE value != 0",
    "SELECT COUNT(*) FROM ldap_users",
    "SELECT COUNT(*) FROM ldap_groups",
    "SELECT COUNT(*) FROM domain_users",
    "SELECT COUNT(*) FROM domain_groups",
    "SELECT COUNT(*) FROM domain_admins",
    "SELECT COUNT(*) FROM events",
    "SELECT COUNT(*) FROM failures",
};

}  // namespace

Status HoldsOnlyInitContent(Session* db, bool* only) {
  *only = true;
  for (const char* sql : kBeyondInit) {
    Stmt s;
    // A failure here returns with `*only` still true, so the answer holds only when the Status is
    // Ok.
    KOVA_TRY(Prepare(db, sql, &s));
    bool row = false;
    KOVA_TRY(Step(s.get(), &row));
    if (row && ColumnInt(s.get(), 0) != 0) {
      *only = false;
      return Status::Ok();
    }
  }
  return Status::Ok();
}

}  // namespace kova::accounts
