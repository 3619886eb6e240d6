#include "store/Lookup.h"

#include <unordered_map>

#include "kova/klib_error.h"
#include "names/Fold.h"
#include "store/Db.h"

namespace kova::accounts {

namespace {

Status NotFound(const char* what) { return KOVA_FAIL(KLIB_ERR_NOT_FOUND, what); }

// Runs a one-row query with one text parameter and hands the row to `read`.
template <typename Read>
Status QueryOne(Session* db, const char* sql, const std::string& text, const char* what,
                Read read) {
  Stmt s;
  KOVA_TRY(Prepare(db, sql, &s));
  BindText(s.get(), 1, text);
  bool row = false;
  KOVA_TRY(Step(s.get(), &row));
  if (!row) return NotFound(what);
  read(s.get());
  return Status::Ok();
}

uint32_t Column32(Statement* s, int i) {
  return static_cast<uint32_t>(ColumnInt(s, i));
}

// Where a Find looks for one kind of account: the query by fold and by
// number (one parameter each), and what its absence is called.
struct Source {
  AUTH_TYPE kind;
  const char* by_name;
  const char* by_number;
  const char* missing;
};

// Every group query gives id, name, gid, description.
constexpr Source kGroupSources[] = {
    {AUTH_TYPE_LOCAL, "SELECT id, name, gid, description FROM groups WHERE fold = ?",
     "SELECT id, name, gid, description FROM groups WHERE gid = ?", "no such local group"},
    {AUTH_TYPE_DOMAIN, "SELECT id, name, gid, description FROM domain_groups WHERE fold = ?",
     "SELECT id, name, gid, description FROM domain_groups WHERE gid = ?", "no such domain group"},
    {AUTH_TYPE_LDAP, "SELECT id, name, gid, description FROM ldap_groups WHERE fold = ?",
     "SELECT id, name, gid, description FROM ldap_groups WHERE gid = ?", "no such LDAP group"},
};

// Every user query gives id, name, uid, then the columns of its kind.
constexpr Source kUserSources[] = {
    {AUTH_TYPE_LOCAL, "SELECT id, name, uid, description, enabled FROM users WHERE fold = ?",
     "SELECT id, name, uid, description, enabled FROM users WHERE uid = ?", "no such local user"},
    {AUTH_TYPE_DOMAIN, "SELECT id, name, uid, real_name FROM domain_users WHERE fold = ?",
     "SELECT id, name, uid, real_name FROM domain_users WHERE uid = ?", "no such domain user"},
    {AUTH_TYPE_LDAP, "SELECT id, name, uid FROM ldap_users WHERE fold = ?",
     "SELECT id, name, uid FROM ldap_users WHERE uid = ?", "no such LDAP user"},
};

void ReadRow(Statement* s, AUTH_TYPE kind, GroupRow* out) {
  out->id = ColumnInt(s, 0);
  out->name = ColumnText(s, 1);
  out->gid = Column32(s, 2);
  out->description = ColumnText(s, 3);
  out->type = kind;
}

void ReadRow(Statement* s, AUTH_TYPE kind, UserRow* out) {
  *out = UserRow();
  out->id = ColumnInt(s, 0);
  out->name = ColumnText(s, 1);
  out->uid = Column32(s, 2);
  if (kind == AUTH_TYPE_LOCAL) {
    out->description = ColumnText(s, 3);
    out->enabled = ColumnInt(s, 4) != 0;
  } else if (kind == AUTH_TYPE_DOMAIN) {
    out->real_name = ColumnText(s, 3);
  }
  out->type = kind;
}

// A group of any kind in one statement: the kinds' tables in the order
// local, domain, LDAP (their flags ascend), the first row found.
constexpr const char* kAnyGroupByName =
    "SELECT id, name, gid, description, kind FROM ("
    "SELECT 1 AS kind, id, name, gid, description FROM groups WHERE fold = ?1 "
    "UNION ALL SELECT 2, id, name, gid, description FROM domain_groups WHERE fold = ?1 "
    "UNION ALL SELECT 8, id, name, gid, description FROM ldap_groups WHERE fold = ?1"
    ") AS any_kind ORDER BY kind LIMIT 1";
constexpr const char* kAnyGroupByNumber =
    "SELECT id, name, gid, description, kind FROM ("
    "SELECT 1 AS kind, id, name, gid, description FROM groups WHERE gid = ?1 "
    "UNION ALL SELECT 2, id, name, gid, description FROM domain_groups WHERE gid = ?1 "
    "UNION ALL SELECT 8, id, name, gid, description FROM ldap_groups WHERE gid = ?1"
    ") AS any_kind ORDER BY kind LIMIT 1";

// Runs the query of `key`'s kind (by its fold or by its number) and steps to
// its first row.
Status StepByKey(Session* db, const Key& key, const char* by_name, const char* by_number,
                 Stmt* s, bool* row) {
  const bool named = key.by_name();
  KOVA_TRY(Prepare(db, named ? by_name : by_number, s));
  if (named)
    BindText(s->get(), 1, key.fold());
  else
    BindInt(s->get(), 1, key.number());
  return Step(s->get(), row);
}

Status FindAnyGroup(Session* db, const Key& key, GroupRow* out) {
  Stmt s;
  bool row = false;
  KOVA_TRY(StepByKey(db, key, kAnyGroupByName, kAnyGroupByNumber, &s, &row));
  if (!row) return NotFound("no such group");
  GroupRow found;
  ReadRow(s.get(), static_cast<AUTH_TYPE>(ColumnInt32(s.get(), 4)), &found);
  *out = std::move(found);
  return Status::Ok();
}

// Tries the sources of `kinds` in table order; the first row found is read.
template <typename Row, size_t N>
Status FindIn(const Source (&sources)[N], const char* missing_any, Session* db, int kinds,
              const Key& key, Row* out) {
  int tried = 0;
  const char* missing = missing_any;
  for (const Source& source : sources) {
    if ((kinds & source.kind) == 0) continue;
    ++tried;
    missing = source.missing;
    Stmt s;
    bool row = false;
    KOVA_TRY(StepByKey(db, key, source.by_name, source.by_number, &s, &row));
    if (!row) continue;
    Row found;
    ReadRow(s.get(), source.kind, &found);
    *out = std::move(found);
    return Status::Ok();
  }
  return NotFound(tried == 1 ? missing : missing_any);
}

}  // namespace

Key Key::Name(const std::string& name) { return Key(true, Fold(name), 0); }

Key Key::Number(uint32_t number) { return Key(false, std::string(), number); }

Status Find(Session* db, int kinds, const Key& key, GroupRow* out) {
  // One round trip for a name of no kind too, on a server.
  if (kinds == kAnyKind && !db->Embedded()) return FindAnyGroup(db, key, out);
  return FindIn(kGroupSources, "no such group", db, kinds, key, out);
}

Status Find(Session* db, int kinds, const Key& key, UserRow* out) {
  return FindIn(kUserSources, "no such user", db, kinds, key, out);
}

namespace {

// How many groups one read of members takes: a page's worth.
constexpr size_t kMembersBatch = 100;

// The member rows of up to kMembersBatch groups of one table, in the order
// of its primary key (group_id, pos), which both engines read from that
// index without a sort. Unused places are bound NULL, which matches none.
const char* BatchedMembersSql(AUTH_TYPE type) {
  static const auto make = [](const char* table) {
    std::string sql = std::string("SELECT group_id, pos, name FROM ") + table + " WHERE group_id IN (";
    for (size_t i = 0; i < kMembersBatch; ++i) sql += i ? ", ?" : "?";
    return sql + ") ORDER BY group_id, pos";
  };
  static const std::string local = make("group_members"), domain = make("domain_group_members"),
                           ldap = make("ldap_group_members");
  switch (type) {
    case AUTH_TYPE_LOCAL:
      return local.c_str();
    case AUTH_TYPE_DOMAIN:
      return domain.c_str();
    case AUTH_TYPE_LDAP:
      return ldap.c_str();
  }
  return nullptr;
}

}  // namespace

Status GroupMembers(Session* db, AUTH_TYPE type, int64_t id, MemberList* out) {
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
    out->Append(ColumnView(s.get(), 1), ColumnInt(s.get(), 0));
  }
  return Status::Ok();
}

Status GroupMembersOf(Session* db, AUTH_TYPE type, const std::vector<int64_t>& ids,
                      std::vector<MemberList>* out) {
  const char* sql = BatchedMembersSql(type);
  if (!sql) return KOVA_FAIL(KLIB_ERR_PARAM, "unknown group kind");
  out->assign(ids.size(), MemberList());
  std::unordered_map<int64_t, size_t> where;
  for (size_t i = 0; i < ids.size(); ++i) where.emplace(ids[i], i);
  Stmt s;
  KOVA_TRY(Prepare(db, sql, &s));
  for (size_t start = 0; start < ids.size(); start += kMembersBatch) {
    Reset(s.get());
    for (size_t i = 0; i < kMembersBatch; ++i) {
      const int place = static_cast<int>(i) + 1;
      if (start + i < ids.size())
        BindInt(s.get(), place, ids[start + i]);
      else
        BindNull(s.get(), place);
    }
    for (bool row = true;;) {
      KOVA_TRY(Step(s.get(), &row));
      if (!row) break;
      auto it = where.find(ColumnInt(s.get(), 0));
      if (it != where.end()) (*out)[it->second].Append(ColumnView(s.get(), 2), ColumnInt(s.get(), 1));
    }
  }
  return Status::Ok();
}

Status ReadConfig(Session* db, const std::string& key, std::string* value, bool* found) {
  *found = false;
  std::string v;
  Status s = QueryOne(db, "SELECT value FROM config WHERE key = ?", key, "unset",
                      [&v](Statement* st) { v = ColumnText(st, 0); });
  if (s.number() == KLIB_ERR_NOT_FOUND) return Status::Ok();
  KOVA_TRY(s);
  *value = v;
  *found = true;
  return Status::Ok();
}

Status ReadState(Session* db, const std::string& key, bool* value) {
  bool v = false;
  Status s = QueryOne(db, "SELECT value FROM state WHERE key = ?", key, "unset",
                      [&v](Statement* st) { v = ColumnInt(st, 0) != 0; });
  if (s.number() != KLIB_ERR_NOT_FOUND) KOVA_TRY(s);
  *value = v;
  return Status::Ok();
}

}  // namespace kova::accounts
