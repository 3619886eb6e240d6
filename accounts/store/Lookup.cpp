#include "store/Lookup.h"

#include "kova/klib_error.h"
#include "names/Fold.h"
#include "store/Db.h"

namespace kova::accounts {

namespace {

Status NotFound(const char* what) { return KOVA_FAIL(KLIB_ERR_NOT_FOUND, what); }

// Runs a one-row query with one parameter (a fold text or a number) and
// hands the row to `read`.
template <typename Read>
Status QueryOne(sqlite3* db, const char* sql, const std::string* text, int64_t number,
                const char* what, Read read) {
  Stmt s;
  KOVA_TRY(Prepare(db, sql, &s));
  if (text)
    BindText(s.get(), 1, *text);
  else
    BindInt(s.get(), 1, number);
  bool row = false;
  KOVA_TRY(Step(s.get(), &row));
  if (!row) return NotFound(what);
  read(s.get());
  return Status::Ok();
}

uint32_t Column32(sqlite3_stmt* s, int i) {
  return static_cast<uint32_t>(sqlite3_column_int64(s, i));
}

auto ReadGroup(GroupRow* out, AUTH_TYPE type) {
  return [out, type](sqlite3_stmt* s) {
    out->id = sqlite3_column_int64(s, 0);
    out->name = ColumnText(s, 1);
    out->gid = Column32(s, 2);
    out->description = ColumnText(s, 3);
    out->type = type;
  };
}

auto ReadDomainGroup(DomainGroupRow* out) {
  return [out](sqlite3_stmt* s) {
    ReadGroup(out, AUTH_TYPE_DOMAIN)(s);
    out->domain = ColumnText(s, 4);
    out->ou = ColumnText(s, 5);
    out->fullname = ColumnText(s, 6);
    out->email = ColumnText(s, 7);
    out->managedby = ColumnText(s, 8);
  };
}

auto ReadLocalUser(UserRow* out) {
  return [out](sqlite3_stmt* s) {
    *out = UserRow();
    out->id = sqlite3_column_int64(s, 0);
    out->name = ColumnText(s, 1);
    out->uid = Column32(s, 2);
    out->description = ColumnText(s, 3);
    out->enabled = sqlite3_column_int64(s, 4) != 0;
    out->type = AUTH_TYPE_LOCAL;
  };
}

auto ReadDomainUser(UserRow* out) {
  return [out](sqlite3_stmt* s) {
    *out = UserRow();
    out->id = sqlite3_column_int64(s, 0);
    out->name = ColumnText(s, 1);
    out->uid = Column32(s, 2);
    out->real_name = ColumnText(s, 3);
    out->type = AUTH_TYPE_DOMAIN;
  };
}

auto ReadLdapUser(UserRow* out) {
  return [out](sqlite3_stmt* s) {
    *out = UserRow();
    out->id = sqlite3_column_int64(s, 0);
    out->name = ColumnText(s, 1);
    out->uid = Column32(s, 2);
    out->type = AUTH_TYPE_LDAP;
  };
}

#define DOMAIN_GROUP_COLUMNS \
  "SELECT id, name, gid, description, domain, ou, fullname, email, managedby FROM domain_groups "

}  // namespace

Status FindLocalGroup(sqlite3* db, const std::string& name, GroupRow* out) {
  std::string fold = Fold(name);
  GroupRow row;
  KOVA_TRY(QueryOne(db, "SELECT id, name, gid, description FROM groups WHERE fold = ?", &fold, 0,
                    "no such local group", ReadGroup(&row, AUTH_TYPE_LOCAL)));
  *out = row;
  return Status::Ok();
}

Status FindLocalGroupByGid(sqlite3* db, uint32_t gid, GroupRow* out) {
  GroupRow row;
  KOVA_TRY(QueryOne(db, "SELECT id, name, gid, description FROM groups WHERE gid = ?", nullptr,
                    gid, "no such local group", ReadGroup(&row, AUTH_TYPE_LOCAL)));
  *out = row;
  return Status::Ok();
}

Status FindLdapGroup(sqlite3* db, const std::string& name, GroupRow* out) {
  std::string fold = Fold(name);
  GroupRow row;
  KOVA_TRY(QueryOne(db, "SELECT id, name, gid, description FROM ldap_groups WHERE fold = ?",
                    &fold, 0, "no such LDAP group", ReadGroup(&row, AUTH_TYPE_LDAP)));
  *out = row;
  return Status::Ok();
}

Status FindLdapGroupByGid(sqlite3* db, uint32_t gid, GroupRow* out) {
  GroupRow row;
  KOVA_TRY(QueryOne(db, "SELECT id, name, gid, description FROM ldap_groups WHERE gid = ?",
                    nullptr, gid, "no such LDAP group", ReadGroup(&row, AUTH_TYPE_LDAP)));
  *out = row;
  return Status::Ok();
}

Status FindDomainGroup(sqlite3* db, const std::string& name, DomainGroupRow* out) {
  std::string fold = Fold(name);
  DomainGroupRow row;
  KOVA_TRY(QueryOne(db, DOMAIN_GROUP_COLUMNS "WHERE fold = ?", &fold, 0, "no such domain group",
                    ReadDomainGroup(&row)));
  *out = row;
  return Status::Ok();
}

Status FindDomainGroupByGid(sqlite3* db, uint32_t gid, DomainGroupRow* out) {
  DomainGroupRow row;
  KOVA_TRY(QueryOne(db, DOMAIN_GROUP_COLUMNS "WHERE gid = ?", nullptr, gid,
                    "no such domain group", ReadDomainGroup(&row)));
  *out = row;
  return Status::Ok();
}

Status FindGroup(sqlite3* db, const std::string& name, GroupRow* out) {
  GroupRow row;
  DomainGroupRow domain;
  Status s = FindLocalGroup(db, name, &row);
  if (s.number() == KLIB_ERR_NOT_FOUND) {
    s = FindDomainGroup(db, name, &domain);
    if (s.ok()) row = domain;
  }
  if (s.number() == KLIB_ERR_NOT_FOUND) s = FindLdapGroup(db, name, &row);
  if (s.number() == KLIB_ERR_NOT_FOUND) return NotFound("no such group");
  KOVA_TRY(s);
  *out = row;
  return Status::Ok();
}

Status FindGroupByGid(sqlite3* db, uint32_t gid, GroupRow* out) {
  GroupRow row;
  DomainGroupRow domain;
  Status s = FindLocalGroupByGid(db, gid, &row);
  if (s.number() == KLIB_ERR_NOT_FOUND) {
    s = FindDomainGroupByGid(db, gid, &domain);
    if (s.ok()) row = domain;
  }
  if (s.number() == KLIB_ERR_NOT_FOUND) s = FindLdapGroupByGid(db, gid, &row);
  if (s.number() == KLIB_ERR_NOT_FOUND) return NotFound("no such group");
  KOVA_TRY(s);
  *out = row;
  return Status::Ok();
}

Status GroupMembers(sqlite3* db, AUTH_TYPE type, int64_t id, MemberList* out) {
  const char* sql = nullptr;
  switch (type) {
    case AUTH_TYPE_LOCAL:
      sql = "SELECT pos, name FROM group_members WHERE group_id = ? ORDER BY pos";
      break;
    case AUTH_TYPE_DOMAIN:
      sql = "SELECT pos, name FROM domain_group_members WHERE group_id = ? ORDER BY pos";
      break;
    case AUTH_TYPE_LDAP:
      sql = "SELECT pos, name FROM ldap_group_members WHERE group_id = ? ORDER BY pos";
      break;
  }
  if (!sql) return KOVA_FAIL(KLIB_ERR_PARAM, "unknown group kind");
  Stmt s;
  KOVA_TRY(Prepare(db, sql, &s));
  BindInt(s.get(), 1, id);
  for (bool row = true;;) {
    KOVA_TRY(Step(s.get(), &row));
    if (!row) break;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1));
    const size_t len = static_cast<size_t>(sqlite3_column_bytes(s.get(), 1));
    out->Append(std::string_view(text ? text : "", text ? len : 0),
                sqlite3_column_int64(s.get(), 0));
  }
  return Status::Ok();
}

Status FindLocalUser(sqlite3* db, const std::string& name, UserRow* out) {
  std::string fold = Fold(name);
  UserRow row;
  KOVA_TRY(QueryOne(db, "SELECT id, name, uid, description, enabled FROM users WHERE fold = ?",
                    &fold, 0, "no such local user", ReadLocalUser(&row)));
  *out = row;
  return Status::Ok();
}

Status FindLocalUserByUid(sqlite3* db, uint32_t uid, UserRow* out) {
  UserRow row;
  KOVA_TRY(QueryOne(db, "SELECT id, name, uid, description, enabled FROM users WHERE uid = ?",
                    nullptr, uid, "no such local user", ReadLocalUser(&row)));
  *out = row;
  return Status::Ok();
}

Status FindDomainUser(sqlite3* db, const std::string& name, UserRow* out) {
  std::string fold = Fold(name);
  UserRow row;
  KOVA_TRY(QueryOne(db, "SELECT id, name, uid, real_name FROM domain_users WHERE fold = ?",
                    &fold, 0, "no such domain user", ReadDomainUser(&row)));
  *out = row;
  return Status::Ok();
}

Status FindDomainUserByUid(sqlite3* db, uint32_t uid, UserRow* out) {
  UserRow row;
  KOVA_TRY(QueryOne(db, "SELECT id, name, uid, real_name FROM domain_users WHERE uid = ?",
                    nullptr, uid, "no such domain user", ReadDomainUser(&row)));
  *out = row;
  return Status::Ok();
}

Status FindLdapUser(sqlite3* db, const std::string& name, UserRow* out) {
  std::string fold = Fold(name);
  UserRow row;
  KOVA_TRY(QueryOne(db, "SELECT id, name, uid FROM ldap_users WHERE fold = ?", &fold, 0,
                    "no such LDAP user", ReadLdapUser(&row)));
  *out = row;
  return Status::Ok();
}

Status FindLdapUserByUid(sqlite3* db, uint32_t uid, UserRow* out) {
  UserRow row;
  KOVA_TRY(QueryOne(db, "SELECT id, name, uid FROM ldap_users WHERE uid = ?", nullptr, uid,
                    "no such LDAP user", ReadLdapUser(&row)));
  *out = row;
  return Status::Ok();
}

Status FindUser(sqlite3* db, const std::string& name, UserRow* out) {
  Status s = FindLocalUser(db, name, out);
  if (s.number() == KLIB_ERR_NOT_FOUND) s = FindDomainUser(db, name, out);
  if (s.number() == KLIB_ERR_NOT_FOUND) s = FindLdapUser(db, name, out);
  if (s.number() == KLIB_ERR_NOT_FOUND) return NotFound("no such user");
  return s;
}

Status FindUserByUid(sqlite3* db, uint32_t uid, UserRow* out) {
  Status s = FindLocalUserByUid(db, uid, out);
  if (s.number() == KLIB_ERR_NOT_FOUND) s = FindDomainUserByUid(db, uid, out);
  if (s.number() == KLIB_ERR_NOT_FOUND) s = FindLdapUserByUid(db, uid, out);
  if (s.number() == KLIB_ERR_NOT_FOUND) return NotFound("no such user");
  return s;
}

Status ReadConfig(sqlite3* db, const std::string& key, std::string* value, bool* found) {
  *found = false;
  std::string v;
  Status s = QueryOne(db, "SELECT value FROM config WHERE key = ?", &key, 0, "unset",
                      [&v](sqlite3_stmt* st) { v = ColumnText(st, 0); });
  if (s.number() == KLIB_ERR_NOT_FOUND) return Status::Ok();
  KOVA_TRY(s);
  *value = v;
  *found = true;
  return Status::Ok();
}

Status ReadState(sqlite3* db, const std::string& key, bool* value) {
  bool v = false;
  Status s = QueryOne(db, "SELECT value FROM state WHERE key = ?", &key, 0, "unset",
                      [&v](sqlite3_stmt* st) { v = sqlite3_column_int64(st, 0) != 0; });
  if (s.number() != KLIB_ERR_NOT_FOUND) KOVA_TRY(s);
  *value = v;
  return Status::Ok();
}

}  // namespace kova::accounts
