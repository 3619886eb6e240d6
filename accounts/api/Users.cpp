// Local users for the kova-accounts tool: add, change, delete, list.
#include "kova/accounts/Users.h"

#include "kova/klib_error.h"
#include "names/Fold.h"
#include "names/NameRules.h"
#include "store/Db.h"
#include "store/Lookup.h"
#include "store/UserWrite.h"
#include "store/ValidAdmins.h"

namespace kova::accounts {

namespace {

constexpr uint32_t kLastUid = 4294967294u;  // 4294967295 means "any"

// The lowest uid from kFirstLocalUid up that no local user has.
Status NextFreeUid(Session* db, uint32_t* uid) {
  Stmt s;
  // The candidates are ?1 - 1 and the used uids from there up; the lowest one whose successor is
  // free wins. With ?1 = 1000 and 1000, 1001 and 1003 taken, the free successors are 1002 and
  // 1004, so MIN gives 1002. The added ?1 - 1 row lets an empty table yield ?1 itself.
  KOVA_TRY(Prepare(db,
                   "SELECT MIN(c.uid + 1) FROM (SELECT ?1 - 1 AS uid UNION ALL "
                   "SELECT uid FROM users WHERE uid >= ?1 - 1) c "
                   "WHERE c.uid + 1 <= ?2 AND NOT EXISTS "
                   "(SELECT 1 FROM users u WHERE u.uid = c.uid + 1)",
                   &s));
  BindInt(s.get(), 1, kFirstLocalUid);
  BindInt(s.get(), 2, kLastUid);
  bool row = false;
  KOVA_TRY(Step(s.get(), &row));
  // MIN over no rows still returns one row, holding NULL, so the null test is what detects a full
  // range.
  if (!row || ColumnIsNull(s.get(), 0))
    return KOVA_FAIL(KLIB_ERR_EXISTS, "no free uid is left");
  *uid = static_cast<uint32_t>(ColumnInt(s.get(), 0));
  return Status::Ok();
}

// Refuses a change that left no valid administrator where there was one.
Status KeepsAnAdministrator(Session* db, int64_t before, const std::string& name) {
  int64_t after = 0;
  KOVA_TRY(CountValidAdmins(db, &after));
  // A store that had no valid administrator before the change passes, so it can still be edited.
  if (before > 0 && after == 0)
    return KOVA_FAIL(KLIB_ERR_PARAM, name + " is the last valid administrator");
  return Status::Ok();
}

Status CheckUserName(const std::string& name) {
  // Users share the name rules of groups, except that a name refused only as reserved is accepted.
  Status s = CheckLocalGroupName(name);
  if (!s.ok() && s.number() != KLIB_ERR_RESERVED)
    return KOVA_FAIL(KLIB_ERR_BAD_NAME, "invalid user name: " + s.message());
  return Status::Ok();
}

Status Add(const std::string& name, std::optional<uint32_t> uid, const std::string& description,
           bool enabled, uint32_t* assigned) {
  KOVA_TRY(CheckUserName(name));
  if (uid && *uid > kLastUid) return KOVA_FAIL(KLIB_ERR_PARAM, "uid must be 0 to 4294967294");
  Session* db = nullptr;
  KOVA_TRY(Connection(&db));
  // Choosing the uid and inserting the row share one transaction, so the chosen uid is still free
  // at the insert. `assigned` is set only after the commit.
  Transaction tx;
  KOVA_TRY(tx.Begin(db));
  uint32_t chosen = 0;
  if (uid)
    chosen = *uid;
  else
    KOVA_TRY(NextFreeUid(db, &chosen));
  KOVA_TRY(InsertLocalUserRow(db, name, chosen, description, enabled));
  KOVA_TRY(tx.Commit());
  if (assigned) *assigned = chosen;
  return Status::Ok();
}

// Runs `change` on the local user `name` in one write transaction, and
// refuses what it did when it left no valid administrator where there was
// one.
template <class Change>
Status ChangeUser(const std::string& name, Change change) {
  Session* db = nullptr;
  KOVA_TRY(Connection(&db));
  Transaction tx;
  KOVA_TRY(tx.Begin(db));
  UserRow row;
  KOVA_TRY(Find(db, AUTH_TYPE_LOCAL, Key::Name(name), &row));
  int64_t before = 0;
  // Must be counted before `change` runs, and in the same transaction, so that the two counts
  // differ only by this change. A refusal returns before Commit.
  KOVA_TRY(CountValidAdmins(db, &before));
  KOVA_TRY(change(db, row));
  KOVA_TRY(KeepsAnAdministrator(db, before, row.name));
  return tx.Commit();
}

Status Set(const std::string& name, const LocalUserChange& change) {
  if (change.uid && *change.uid > kLastUid)
    return KOVA_FAIL(KLIB_ERR_PARAM, "uid must be 0 to 4294967294");
  return ChangeUser(name, [&change](Session* db, const UserRow& row) {
    // Fields not given are written back with the values read in this same transaction.
    return UpdateLocalUserRow(db, row.id, change.uid.value_or(row.uid),
                              change.description.value_or(row.description),
                              change.enabled.value_or(row.enabled));
  });
}

Status Delete(const std::string& name) {
  // Folding first means "ADMIN" is refused as well.
  if (Fold(name) == "admin")
    return KOVA_FAIL(KLIB_ERR_PARAM, "the built-in user admin cannot be deleted");
  return ChangeUser(name, [](Session* db, const UserRow& row) {
    Stmt s;
    // Memberships are tied to the folded name, not to the uid. Rows left behind would put a later
    // user of the same name into the old groups.
    KOVA_TRY(Prepare(db, "DELETE FROM group_members WHERE fold = ?", &s));
    BindText(s.get(), 1, Fold(row.name));
    KOVA_TRY(Exec(s.get()));
    s.reset();
    return DeleteUserRow(db, AUTH_TYPE_LOCAL, row.id);
  });
}

Status List(std::vector<LocalUser>* out) {
  Session* db = nullptr;
  KOVA_TRY(Connection(&db));
  Stmt s;
  KOVA_TRY(Prepare(db, "SELECT name, uid, description, enabled FROM users ORDER BY fold, name",
                   &s));
  // Cleared only once the query is prepared, so an earlier failure leaves *out alone; a failing
  // Step leaves the rows read so far.
  out->clear();
  for (bool row = true;;) {
    KOVA_TRY(Step(s.get(), &row));
    if (!row) return Status::Ok();
    LocalUser u;
    u.name = ColumnText(s.get(), 0);
    u.uid = static_cast<uint32_t>(ColumnInt(s.get(), 1));
    u.description = ColumnText(s.get(), 2);
    u.enabled = ColumnInt(s.get(), 3) != 0;
    out->push_back(std::move(u));
  }
}

// On success *error keeps its old text, so callers must go by the returned number.
int Answer(const Status& s, std::string* error) {
  if (s.ok()) return 0;
  if (error) *error = s.message();
  return s.number();
}

}  // namespace

int AddLocalUser(const std::string& name, std::optional<uint32_t> uid,
                 const std::string& description, bool enabled, uint32_t* assigned,
                 std::string* error) {
  return Answer(Add(name, uid, description, enabled, assigned), error);
}

int SetLocalUser(const std::string& name, const LocalUserChange& change, std::string* error) {
  return Answer(Set(name, change), error);
}

int DeleteLocalUser(const std::string& name, std::string* error) {
  return Answer(Delete(name), error);
}

int ListLocalUsers(std::vector<LocalUser>* out, std::string* error) {
  // Checked here because List uses `out` without a test.
  if (!out) {
    if (error) *error = "no output given";
    return KLIB_ERR_PARAM;
  }
  return Answer(List(out), error);
}

}  // namespace kova::accounts
