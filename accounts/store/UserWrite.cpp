/*
 * Writes single user rows to the local, domain and LDAP tables, one statement per call and with no
 * transaction of its own. Each insert stores the folded name beside the name, since lookups and
 * uniqueness depend on it.
 */
#include "store/UserWrite.h"

#include "kova/klib_error.h"
#include "names/Fold.h"
#include "store/Db.h"

namespace kova::accounts {

namespace {

// The store's uniqueness refusal, as the caller's error.
Status Unique(Status st, const std::string& what) {
  // Only a uniqueness refusal is reworded; success and other failures pass through unchanged.
  if (IsUniqueViolation(st))
    return KOVA_FAIL(KLIB_ERR_EXISTS, what);
  return st;
}

}  // namespace

// Uniqueness is on fold, so "Bob" is refused when "bob" exists.
Status InsertLocalUserRow(Session* db, const std::string& name, uint32_t uid,
                          const std::string& description, bool enabled) {
  Stmt s;
  KOVA_TRY(Prepare(db,
                   "INSERT INTO users(name, fold, uid, description, enabled) "
                   "VALUES(?, ?, ?, ?, ?)",
                   &s));
  BindText(s.get(), 1, name);
  BindText(s.get(), 2, Fold(name));
  BindInt(s.get(), 3, uid);
  BindText(s.get(), 4, description);
  BindInt(s.get(), 5, enabled ? 1 : 0);
  return Unique(Exec(s.get()), "a user of that name or uid exists");
}

// Name and fold stay as they are. An id without a row changes nothing, which SQL does not treat as
// an error.
Status UpdateLocalUserRow(Session* db, int64_t id, uint32_t uid, const std::string& description,
                          bool enabled) {
  Stmt s;
  KOVA_TRY(Prepare(db,
                   "UPDATE users SET uid = ?2, description = ?3, enabled = ?4 WHERE id = ?1", &s));
  BindInt(s.get(), 1, id);
  BindInt(s.get(), 2, uid);
  BindText(s.get(), 3, description);
  BindInt(s.get(), 4, enabled ? 1 : 0);
  return Unique(Exec(s.get()), "uid " + std::to_string(uid) + " is in use");
}

// A clash comes back as the store's own error, not as KLIB_ERR_EXISTS.
Status InsertLdapUserRow(Session* db, const std::string& name, uint32_t uid) {
  Stmt s;
  KOVA_TRY(Prepare(db, "INSERT INTO ldap_users(name, fold, uid) VALUES(?, ?, ?)", &s));
  BindText(s.get(), 1, name);
  BindText(s.get(), 2, Fold(name));
  BindInt(s.get(), 3, uid);
  return Exec(s.get());
}

Status InsertDomainUserRow(Session* db, const std::string& name, uint32_t uid,
                           const std::optional<std::string>& real_name) {
  Stmt s;
  KOVA_TRY(Prepare(db, "INSERT INTO domain_users(name, fold, uid, real_name) VALUES(?, ?, ?, ?)",
                   &s));
  BindText(s.get(), 1, name);
  BindText(s.get(), 2, Fold(name));
  BindInt(s.get(), 3, uid);
  // No real name is kept as NULL, distinct from an empty one.
  if (real_name)
    BindText(s.get(), 4, *real_name);
  else
    BindNull(s.get(), 4);
  return Exec(s.get());
}

// The id counts only within its table, so the type must match the row's origin; a type other than
// LDAP or domain deletes from users.
Status DeleteUserRow(Session* db, AUTH_TYPE type, int64_t id) {
  // A choice among constants.
  const char* const sql = type == AUTH_TYPE_LDAP     ? "DELETE FROM ldap_users WHERE id = ?"
                          : type == AUTH_TYPE_DOMAIN ? "DELETE FROM domain_users WHERE id = ?"
                                                     : "DELETE FROM users WHERE id = ?";
  Stmt s;
  KOVA_TRY(Prepare(db, sql, &s));
  BindInt(s.get(), 1, id);
  return Exec(s.get());
}

}  // namespace kova::accounts
