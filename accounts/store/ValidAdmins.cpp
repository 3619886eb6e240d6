#include "store/ValidAdmins.h"

#include "store/Db.h"

namespace kova::accounts {

Status CountValidAdmins(Session* db, int64_t* count) {
  *count = 0;
  // The group's number first, then its member rows by that number: bound,
  // it lets PostgreSQL plan from the group's own share of the member rows.
  // Joined by name, a store where one big group holds most rows was
  // planned as a scan of them all (16 ms at 10^5 on every member removal).
  Stmt g;
  KOVA_TRY(Prepare(db, "SELECT id FROM groups WHERE fold = 'administrators'", &g));
  bool row = false;
  KOVA_TRY(Step(g.get(), &row));
  if (!row) return Status::Ok();
  const int64_t id = ColumnInt(g.get(), 0);
  // Each member reaches its user by the fold index: starting from the users
  // would probe the members once per user (about 0.3 s with 10^5 users).
  // DISTINCT counts a user listed twice once.
  Stmt s;
  KOVA_TRY(Prepare(db,
                   "SELECT COUNT(DISTINCT u.id) FROM group_members m JOIN users u "
                   "ON u.fold = m.fold WHERE m.group_id = ? AND u.enabled != 0",
                   &s));
  BindInt(s.get(), 1, id);
  KOVA_TRY(Step(s.get(), &row));
  *count = row ? ColumnInt(s.get(), 0) : 0;
  return Status::Ok();
}

}  // namespace kova::accounts
