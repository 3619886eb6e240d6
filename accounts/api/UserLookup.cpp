// User lookups by name and number: local, then domain, then LDAP.
#include "api/Frame.h"
#include "kova/account.h"
#include "kova/klib_error.h"
#include "store/Db.h"
#include "store/Lookup.h"
#include "store/Records.h"

namespace kova::accounts {
namespace {

// The new record is built before the old one is freed, so a failure leaves *out as it was. On
// entry *out must be null or a record that FreeUserRecord may free, not an uninitialized pointer.
template <typename Find>
int LoadUser(Find find, UserRecord** out) {
  if (!out) return Report(KOVA_FAIL(KLIB_ERR_PARAM, "null argument"));
  Session* db = nullptr;
  Status s = Connection(&db);
  UserRow row;
  if (s.ok()) s = find(db, &row);
  if (!s.ok()) return Report(s);
  UserRecordPtr rec(NewUserRecord(row.name, row.uid, row.type, row.description, row.enabled));
  if (!rec) return Report(KOVA_FAIL(KLIB_ERR_NOMEM, "no memory for a user record"));
  // Same rule as for groups: replace a record held before, only on success.
  FreeUserRecord(*out);
  *out = rec.release();
  return 0;
}

}  // namespace
}  // namespace kova::accounts

using namespace kova::accounts;

extern "C" {

int KOVAUserGet(const char* name, UserRecord** rec) {
  KOVA_INJECT_OR("KOVAUserGet", -1);
  if (!name) return Report(KOVA_FAIL(KLIB_ERR_PARAM, "null argument"));
  std::string wanted(name);
  // Capturing by reference is enough, because LoadUser runs the lambda before it returns.
  return LoadUser([&wanted](Session* db, UserRow* row) { return Find(db, kAnyKind, Key::Name(wanted), row); },
                  rec);
}

int KOVAUserGetByUID(uint32_t uid, UserRecord** rec) {
  KOVA_INJECT_OR("KOVAUserGetByUID", -1);
  return LoadUser([uid](Session* db, UserRow* row) { return Find(db, kAnyKind, Key::Number(uid), row); }, rec);
}

void KOVAUserFree(UserRecord* rec) { FreeUserRecord(rec); }

// Answers 1 or 0 and no error code: a store that cannot be read also gives 0, and only the error
// state tells the difference.
int KLIBUserIsLocalUid(uint32_t uid) {
  KOVA_INJECT_OR("KLIBUserIsLocalUid", 0);
  Session* db = nullptr;
  Status s = Connection(&db);
  UserRow row;
  if (s.ok()) s = Find(db, AUTH_TYPE_LOCAL, Key::Number(uid), &row);
  if (s.ok()) return 1;
  // Not finding the uid is an ordinary answer here, so it is not recorded as an error.
  if (s.number() != KLIB_ERR_NOT_FOUND) RecordError(s);
  return 0;
}

}  // extern "C"
