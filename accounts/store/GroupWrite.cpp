#include "store/GroupWrite.h"

#include <cstdlib>

#include "config/ConfigKeys.h"
#include "kova/klib_error.h"
#include "names/BuiltinGroups.h"
#include "names/Fold.h"
#include "names/NameRules.h"
#include "nss/MachineGids.h"
#include "store/Db.h"
#include "store/GroupRows.h"
#include "store/Lookup.h"
#include "store/MemberDiff.h"
#include "store/MemberMerge.h"
#include "store/MemberList.h"
#include "store/Records.h"
#include "store/ValidAdmins.h"

namespace kova::accounts {

namespace {

constexpr int64_t kGidAny = KOVA_GID_ANY;

// The id of the local group named `name` (any case); 0 when none.
Status FindGroupId(Session* db, const std::string& name, int64_t* id) {
  *id = 0;
  GroupRow row;
  Status s = Find(db, AUTH_TYPE_LOCAL, Key::Name(name), &row);
  if (s.number() == KLIB_ERR_NOT_FOUND) return Status::Ok();
  KOVA_TRY(s);
  *id = row.id;
  return Status::Ok();
}

// What a new local group is judged against, read in one statement inside
// the creating transaction: the group holding its name, the "maxgroups"
// setting, the count of local groups, the highest local number from
// kFirstLocalGid up (the range bounds let SQLite answer from the end of the
// unique gid index) and whether a chosen number is held.
struct CreateFacts {
  bool name_held = false;
  std::string limit_text;
  int64_t count = 0;
  int64_t next_gid = kFirstLocalGid;
  bool gid_held = false;
};

Status ReadCreateFacts(Session* db, const std::string& name, uint32_t gid, CreateFacts* out) {
  Stmt s;
  KOVA_TRY(Prepare(db,
                   "SELECT (SELECT id FROM groups WHERE fold = ?1),"
                   " (SELECT value FROM config WHERE key = 'maxgroups'),"
                   " (SELECT n FROM row_counts WHERE name = 'groups'),"
                   " (SELECT max(gid) FROM groups WHERE gid >= ?2 AND gid < ?3),"
                   " (SELECT count(*) FROM groups WHERE gid = ?4)",
                   &s));
  BindText(s.get(), 1, Fold(name));
  BindInt(s.get(), 2, kFirstLocalGid);
  BindInt(s.get(), 3, kGidAny);
  BindInt(s.get(), 4, gid);
  bool row = false;
  KOVA_TRY(Step(s.get(), &row));
  if (!row || ColumnIsNull(s.get(), 2))
    return KOVA_FAIL(KLIB_ERR_STORE, "the store keeps no count of its rows");
  out->name_held = !ColumnIsNull(s.get(), 0);
  out->limit_text = ColumnIsNull(s.get(), 1) ? ConfigDefault("maxgroups") : ColumnText(s.get(), 1);
  out->count = ColumnInt(s.get(), 2);
  if (!ColumnIsNull(s.get(), 3)) out->next_gid = ColumnInt(s.get(), 3) + 1;
  out->gid_held = ColumnInt(s.get(), 4) > 0;
  return Status::Ok();
}

// The stored member rows of local group `id`: taken from `origin` when it
// was read from this group on this connection and the store has not changed
// since, else read.
Status StoredRows(Session* db, int64_t id, const GroupRecord* origin, MemberList* read,
                  const MemberList** rows) {
  MemberSource source;
  const MemberList* kept = RecordStoredMembers(origin, &source);
  if (kept && source.group_id == id && origin->type == AUTH_TYPE_LOCAL) {
    StoreStamp now;
    KOVA_TRY(ReadStoreStamp(db, &now));
    if (now == source.stamp) {
      *rows = kept;
      return Status::Ok();
    }
  }
  KOVA_TRY(GroupMembers(db, AUTH_TYPE_LOCAL, id, read));
  *rows = read;
  return Status::Ok();
}

// What one write of a local group changes: its name (null keeps it) and its
// member rows (null keeps them). `origin` is the record the members came
// with, or null.
struct LocalGroupChange {
  const std::string* new_name = nullptr;
  const std::vector<std::string_view>* members = nullptr;
  GroupRecord* origin = nullptr;
};

using ReadBase = RecordBase;

// What the caller last saw, when `origin` came from the store as the local
// group `name`: the write then applies only the caller's own change.
bool ReadBaseOf(const GroupRecord* origin, const std::string& name, ReadBase* base) {
  return RecordReadBase(origin, base) && origin->type == AUTH_TYPE_LOCAL && base->name == name;
}

// The group's row: with a read base the one the caller read, found by its
// number (another machine may have renamed it since); otherwise the one
// named `name`.
Status FindTarget(Session* db, const std::string& name, const ReadBase* base, GroupRow* row) {
  const Key key = base ? Key::Number(base->source.gid) : Key::Name(name);
  Status found = Find(db, AUTH_TYPE_LOCAL, key, row);
  // A group deleted since it was read stays deleted, even when a new one
  // took its number meanwhile.
  const bool gone = found.number() == KLIB_ERR_NOT_FOUND ||
                    (found.ok() && base && row->id != base->source.group_id);
  if (gone) return KOVA_FAIL(KLIB_ERR_NOT_FOUND, "no such local group");
  return found;
}

// Whether renaming the stored group `row` to `new_name` changes its name, and
// whether the name may be had.
Status JudgeRename(Session* db, const GroupRow& row, const std::string& new_name, bool* renamed) {
  *renamed = row.name != new_name;
  if (!*renamed) return Status::Ok();
  if (IsBuiltinGroup(row.name)) return KOVA_FAIL(KLIB_ERR_RESERVED, "a built-in group keeps its name");
  int64_t holder = 0;
  KOVA_TRY(FindGroupId(db, new_name, &holder));
  // The group itself may hold the name (another letter case).
  if (holder != 0 && holder != row.id) return KOVA_FAIL(KLIB_ERR_EXISTS, "the group name is in use");
  return Status::Ok();
}

Status UpdateName(Session* db, int64_t id, const std::string& new_name) {
  Stmt s;
  KOVA_TRY(Prepare(db, "UPDATE groups SET name = ?, fold = ? WHERE id = ?", &s));
  BindText(s.get(), 1, new_name);
  BindText(s.get(), 2, Fold(new_name));
  BindInt(s.get(), 3, id);
  return ExecLater(s.get());
}

// Refuses a merged write that took the last valid administrator away: each
// machine checked its own removal against what it read, and together they
// may remove them all.
Status KeepsAValidAdmin(Session* db, int64_t before) {
  int64_t after = 0;
  KOVA_TRY(CountValidAdmins(db, &after));
  if (before > 0 && after == 0)
    return KOVA_FAIL(KLIB_ERR_LAST_ADMIN, "the write would leave no valid local administrator");
  return Status::Ok();
}

// Writes `change` to the local group `name`. Reads in a deferred
// transaction, so a write that changes nothing takes no write lock and
// commits nothing.
Status WriteGroup(Session* db, bool deferred, const std::string& name,
                  const LocalGroupChange& change) {
  Transaction tx;
  KOVA_TRY(deferred ? tx.BeginDeferred(db) : tx.Begin(db));
  ReadBase read_base;
  const ReadBase* base = ReadBaseOf(change.origin, name, &read_base) ? &read_base : nullptr;
  GroupRow row;
  KOVA_TRY(FindTarget(db, name, base, &row));
  bool renamed = false;
  if (change.new_name) KOVA_TRY(JudgeRename(db, row, *change.new_name, &renamed));
  // Planned before anything is written: the record's rows stand for the
  // stored ones only while this connection has changed nothing either.
  MemberPlan plan;
  MemberList read;
  std::vector<std::string_view> wanted;
  bool merged = false;
  if (change.members) {
    const MemberList* rows = nullptr;
    KOVA_TRY(StoredRows(db, row.id, change.origin, &read, &rows));
    wanted = *change.members;
    if (base) {
      const std::vector<std::string_view> stored = rows->Names();
      merged = stored != base->members;
      if (merged) wanted = MergeNameLists(base->members, *change.members, stored);
    }
    plan = PlanMemberWrite(rows->Stored(), wanted);
  }
  // The record then stands for what its caller wrote (the name and list it
  // gave), so a later write through it is judged against that.
  const std::string& stored_name = change.new_name ? *change.new_name : name;
  const std::vector<std::string_view>* stored_members = change.members;
  if (!renamed && plan.empty()) {
    if (base) RecordStored(change.origin, stored_name, stored_members);
    return Status::Ok();
  }
  const bool guard = merged && (plan.respread || !plan.deletes.empty()) &&
                     Fold(row.name) == kAdministratorsGroup;
  int64_t admins_before = 0;
  if (guard) KOVA_TRY(CountValidAdmins(db, &admins_before));
  if (renamed) KOVA_TRY(UpdateName(db, row.id, *change.new_name));
  if (!plan.empty()) KOVA_TRY(ApplyMemberPlan(db, AUTH_TYPE_LOCAL, row.id, wanted, plan));
  if (guard) KOVA_TRY(KeepsAValidAdmin(db, admins_before));
  KOVA_TRY(tx.Commit());
  if (base) RecordStored(change.origin, stored_name, stored_members);
  return Status::Ok();
}

Status WriteGroup(const std::string& name, const LocalGroupChange& change) {
  Session* db = nullptr;
  KOVA_TRY(Connection(&db));
  Status s = WriteGroup(db, true, name, change);
  // Another connection wrote between our reads and our first write: the
  // reads are stale, so do it all again holding the write lock throughout.
  if (s.number() == KLIB_ERR_LOCK) s = WriteGroup(db, false, name, change);
  return s;
}

}  // namespace

long ParseGroupLimit(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

Status CountGroups(int type, int* count) {
  *count = 0;
  Session* db = nullptr;
  KOVA_TRY(Connection(&db));
  // One statement, so the kinds are counted at the same moment.
  Stmt s;
  KOVA_TRY(Prepare(db,
                   "SELECT (SELECT n FROM row_counts WHERE name = 'groups'),"
                   " (SELECT n FROM row_counts WHERE name = 'domain_groups'),"
                   " (SELECT n FROM row_counts WHERE name = 'ldap_groups')",
                   &s));
  bool row = false;
  KOVA_TRY(Step(s.get(), &row));
  if (!row) return KOVA_FAIL(KLIB_ERR_STORE, "the group count gave no row");
  static constexpr int kKinds[] = {AUTH_TYPE_LOCAL, AUTH_TYPE_DOMAIN, AUTH_TYPE_LDAP};
  int64_t total = 0;
  for (int i = 0; i < 3; ++i)
    if (type & kKinds[i]) total += ColumnInt(s.get(), i);
  *count = total > 0x7fffffff ? 0x7fffffff : static_cast<int>(total);
  return Status::Ok();
}

Status CreateLocalGroup(const std::string& name, uint32_t gid,
                        const std::vector<std::string_view>& members, uint32_t* assigned) {
  KOVA_TRY(CheckLocalGroupName(name));
  Session* db = nullptr;
  KOVA_TRY(Connection(&db));
  Transaction tx;
  KOVA_TRY(tx.Begin(db));

  CreateFacts facts;
  KOVA_TRY(ReadCreateFacts(db, name, gid, &facts));
  if (facts.name_held) return KOVA_FAIL(KLIB_ERR_EXISTS, "the group name is in use");

  // Counted inside the write transaction: concurrent creators queue on
  // its lock, so none of them can pass the limit.
  if (!(facts.count < ParseGroupLimit(facts.limit_text)))
    return KOVA_FAIL(KLIB_ERR_LIMIT, "the group limit is reached");

  if (gid == KOVA_GID_ANY) {
    // One more than the highest, past the machine's own gids while the
    // export is on.
    if (facts.next_gid >= kGidAny) return KOVA_FAIL(KLIB_ERR_LIMIT, "no group number is left");
    KOVA_TRY(nss::SkipMachineGids(db, static_cast<uint32_t>(facts.next_gid),
                                  static_cast<uint32_t>(kGidAny), &gid));
  } else if (facts.gid_held) {
    return KOVA_FAIL(KLIB_ERR_EXISTS, "the group number is in use");
  }

  int64_t id = 0;
  KOVA_TRY(InsertGroupRow(db, AUTH_TYPE_LOCAL, name, gid, "", &id));
  KOVA_TRY(InsertMemberRows(db, AUTH_TYPE_LOCAL, id, members));
  KOVA_TRY(tx.Commit());
  *assigned = gid;
  return Status::Ok();
}

Status WriteLocalGroupMembers(const std::string& name, const std::vector<std::string_view>* members,
                              GroupRecord* origin) {
  LocalGroupChange change;
  change.members = members;
  change.origin = origin;
  return WriteGroup(name, change);
}

Status RenameLocalGroup(const std::string& old_name, const std::string& new_name,
                        const std::vector<std::string_view>* members, GroupRecord* origin) {
  KOVA_TRY(CheckLocalGroupName(new_name));
  LocalGroupChange change;
  change.new_name = &new_name;
  change.members = members;
  change.origin = origin;
  return WriteGroup(old_name, change);
}

Status SetLocalGroupDescription(const std::string& name, const std::string& description) {
  Session* db = nullptr;
  KOVA_TRY(Connection(&db));
  Transaction tx;
  KOVA_TRY(tx.Begin(db));
  int64_t id = 0;
  KOVA_TRY(FindGroupId(db, name, &id));
  if (id == 0) return KOVA_FAIL(KLIB_ERR_NOT_FOUND, "no such local group");
  Stmt s;
  KOVA_TRY(Prepare(db, "UPDATE groups SET description = ? WHERE id = ?", &s));
  BindText(s.get(), 1, description);
  BindInt(s.get(), 2, id);
  KOVA_TRY(ExecLater(s.get()));
  return tx.Commit();
}

Status DeleteLocalGroups(const std::vector<std::string>& names, int* refused) {
  *refused = 0;
  Session* db = nullptr;
  KOVA_TRY(Connection(&db));
  Transaction tx;
  KOVA_TRY(tx.Begin(db));
  Stmt s;
  // Member rows go with their group (ON DELETE CASCADE); a name that is no
  // local group, or one already deleted, matches nothing.
  KOVA_TRY(Prepare(db, "DELETE FROM groups WHERE fold = ?", &s));
  for (const std::string& name : names) {
    if (IsBuiltinGroup(name)) {
      ++*refused;
      continue;
    }
    Reset(s.get());
    BindText(s.get(), 1, Fold(name));
    KOVA_TRY(ExecLater(s.get()));
  }
  return tx.Commit();
}

}  // namespace kova::accounts
