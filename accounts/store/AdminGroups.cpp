/*
 * Answers whether a group name or a user counts as administrator, with one query per question.
 * Both questions go through AskOne, which folds the name and binds it beside the folded built-in
 * group name, so both statements must keep the same two parameters.
 */
#include "store/AdminGroups.h"

#include "kova/klib_error.h"
#include "names/BuiltinGroups.h"
#include "names/Fold.h"
#include "store/Db.h"

namespace kova::accounts {

namespace {

// ?1 folded name, ?2 folded "administrators".
constexpr const char* kIsAdminGroupSql =
    "SELECT ?1 = ?2 OR EXISTS(SELECT 1 FROM domain_admins WHERE kind = 'group' AND fold = ?1)";

// ?1 folded user, ?2 folded "administrators". Each member table is reached
// through its fold index.
#define KOVA_ADMIN_MEMBER(members, groups)                                         \
  " OR EXISTS(SELECT 1 FROM " members " m JOIN " groups " g ON g.id = m.group_id"  \
  " WHERE m.fold = ?1 AND (g.fold = ?2 OR g.fold IN"                               \
  " (SELECT fold FROM domain_admins WHERE kind = 'group')))"
// A user qualifies when listed directly, or as a member of a local, domain or LDAP group that is
// the built-in one or listed itself. Groups inside groups are not followed.
constexpr const char* kIsAdminMemberSql =
    "SELECT EXISTS(SELECT 1 FROM domain_admins WHERE kind = 'user' AND fold = ?1)"
    KOVA_ADMIN_MEMBER("group_members", "groups")
    KOVA_ADMIN_MEMBER("domain_group_members", "domain_groups")
    KOVA_ADMIN_MEMBER("ldap_group_members", "ldap_groups");
#undef KOVA_ADMIN_MEMBER

Status AskOne(Session* db, const char* sql, const std::string& name, bool* yes) {
  Stmt s;
  KOVA_TRY(Prepare(db, sql, &s));
  BindText(s.get(), 1, Fold(name));
  BindText(s.get(), 2, Fold(kAdministratorsGroup));
  bool row = false;
  KOVA_TRY(Step(s.get(), &row));
  // Both statements select a bare expression, which yields one row even when the answer is no; a
  // missing row is therefore a store failure.
  if (!row) return KOVA_FAIL(KLIB_ERR_STORE, "question gave no row");
  *yes = ColumnInt32(s.get(), 0) != 0;
  return Status::Ok();
}

}  // namespace

// Judges the name alone: the built-in name gives yes without a look at whether such a group
// exists.
Status IsAdminGroupName(Session* db, const std::string& name, bool* yes) {
  return AskOne(db, kIsAdminGroupSql, name, yes);
}

Status IsAdminGroupMember(Session* db, const std::string& user, bool* yes) {
  return AskOne(db, kIsAdminMemberSql, user, yes);
}

}  // namespace kova::accounts
