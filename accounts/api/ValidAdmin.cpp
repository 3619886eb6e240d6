// Valid local administrators: enabled local users listed in "administrators".
#include "api/Frame.h"
#include "kova/account.h"
#include "kova/klib_error.h"
#include "names/Fold.h"
#include "store/Db.h"

namespace kova::accounts {
namespace {

// Membership goes by fold, so "ADMIN" listed in the group names user "admin".
// EXISTS (and DISTINCT) count a user once even when listed twice.
#define KOVA_ADMIN_MEMBER                                                       \
  "EXISTS (SELECT 1 FROM group_members m JOIN groups g ON g.id = m.group_id " \
  "WHERE g.fold = 'administrators' AND m.fold = u.fold)"
// The count starts from the group's member rows and reaches each user by its
// fold index: starting from the users would probe the members once per user
// (about 0.3 s with 10^5 users, on every member removal).
constexpr const char* kAllValidAdmins =
    "SELECT COUNT(DISTINCT u.id) FROM groups g JOIN group_members m ON m.group_id = g.id "
    "JOIN users u ON u.fold = m.fold WHERE g.fold = 'administrators' AND u.enabled != 0";
// Separate text so the lookup of one user goes through the fold index.
constexpr const char* kOneValidAdmin =
    "SELECT COUNT(*) FROM users u WHERE u.fold = ? AND u.enabled != 0 AND " KOVA_ADMIN_MEMBER;

// Counts the valid administrators, or only `name` when given.
Status CountValidAdmins(const char* name, int64_t* count) {
  Session* db = nullptr;
  KOVA_TRY(Connection(&db));
  Stmt s;
  KOVA_TRY(Prepare(db, name ? kOneValidAdmin : kAllValidAdmins, &s));
  if (name) BindText(s.get(), 1, Fold(name));
  bool row = false;
  KOVA_TRY(Step(s.get(), &row));
  *count = row ? ColumnInt(s.get(), 0) : 0;
  return Status::Ok();
}

}  // namespace
}  // namespace kova::accounts

using namespace kova::accounts;

extern "C" {

int KOVAGroupIsValidLocalAdmin(const char* name) {
  KOVA_INJECT_OR("KOVAGroupIsValidLocalAdmin", 0);
  if (!name) return 0;
  int64_t count = 0;
  Status s = CountValidAdmins(name, &count);
  if (!s.ok()) {
    RecordError(s);
    return 0;
  }
  return count > 0 ? 1 : 0;
}

int KOVAGroupTotalValidLocalAdmin(void) {
  KOVA_INJECT_OR("KOVAGroupTotalValidLocalAdmin", 0);
  int64_t count = 0;
  Status s = CountValidAdmins(nullptr, &count);
  if (!s.ok()) {
    RecordError(s);
    return 0;
  }
  if (count == 0) {
    RecordError(KOVA_FAIL(KLIB_ERR_NOT_FOUND, "no valid local administrator"));
    return 0;
  }
  return static_cast<int>(count);
}

}  // extern "C"
