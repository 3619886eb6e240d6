// Valid local administrators: enabled local users listed in "administrators".
#include "api/Frame.h"
#include "kova/account.h"
#include "kova/klib_error.h"
#include "names/Fold.h"
#include "store/Db.h"
#include "store/ValidAdmins.h"

namespace kova::accounts {
namespace {

// Membership goes by fold, so "ADMIN" listed in the group names user "admin".
// EXISTS (and DISTINCT) count a user once even when listed twice.
#define KOVA_ADMIN_MEMBER                                                       \
  "EXISTS (SELECT 1 FROM group_members m JOIN groups g ON g.id = m.group_id " \
  "WHERE g.fold = 'administrators' AND m.fold = u.fold)"
// Separate text so the lookup of one user goes through the fold index.
constexpr const char* kOneValidAdmin =
    "SELECT COUNT(*) FROM users u WHERE u.fold = ? AND u.enabled != 0 AND " KOVA_ADMIN_MEMBER;

// Whether `name` is a valid administrator.
Status CountValidAdmin(const char* name, int64_t* count) {
  Session* db = nullptr;
  KOVA_TRY(Connection(&db));
  Stmt s;
  KOVA_TRY(Prepare(db, kOneValidAdmin, &s));
  BindText(s.get(), 1, Fold(name));
  bool row = false;
  KOVA_TRY(Step(s.get(), &row));
  *count = row ? ColumnInt(s.get(), 0) : 0;
  return Status::Ok();
}

Status CountAllValidAdmins(int64_t* count) {
  Session* db = nullptr;
  KOVA_TRY(Connection(&db));
  return CountValidAdmins(db, count);
}

}  // namespace
}  // namespace kova::accounts

using namespace kova::accounts;

extern "C" {

int KOVAGroupIsValidLocalAdmin(const char* name) {
  KOVA_INJECT_OR("KOVAGroupIsValidLocalAdmin", 0);
  if (!name) return 0;
  int64_t count = 0;
  Status s = CountValidAdmin(name, &count);
  if (!s.ok()) {
    RecordError(s);
    return 0;
  }
  return count > 0 ? 1 : 0;
}

int KOVAGroupTotalValidLocalAdmin(void) {
  KOVA_INJECT_OR("KOVAGroupTotalValidLocalAdmin", 0);
  int64_t count = 0;
  Status s = CountAllValidAdmins(&count);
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
