#include "store/ValidAdmins.h"

#include "store/Db.h"

namespace kova::accounts {

Status CountValidAdmins(Session* db, int64_t* count) {
  // Starts from the group's member rows and reaches each user by its fold
  // index: starting from the users would probe the members once per user
  // (about 0.3 s with 10^5 users, on every member removal). DISTINCT counts
  // a user listed twice once.
  Stmt s;
  KOVA_TRY(Prepare(db,
                   "SELECT COUNT(DISTINCT u.id) FROM groups g JOIN group_members m "
                   "ON m.group_id = g.id JOIN users u ON u.fold = m.fold "
                   "WHERE g.fold = 'administrators' AND u.enabled != 0",
                   &s));
  bool row = false;
  KOVA_TRY(Step(s.get(), &row));
  *count = row ? ColumnInt(s.get(), 0) : 0;
  return Status::Ok();
}

}  // namespace kova::accounts
