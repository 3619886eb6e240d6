#include "ldap/CacheWriter.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "store/Db.h"
#include "store/GroupRows.h"
#include "store/MemberDiff.h"

namespace kova::accounts {

namespace {

// The cache's group and user rows; member rows are written by the store's
// one writer of them (store/GroupRows.h).
struct CacheTable {
  const char* rows;     // id, uuid, name, fold, number, description
  const char* members;  // group_id, pos, name in order; nullptr for users
  const char* insert;   // name, fold, number, uuid[, description]
  const char* update;   // name, fold, number, uuid[, description], id
  const char* remove;   // id
  const char* park;     // fold, number, id
  bool described;
};

constexpr CacheTable kGroupTable = {
    "SELECT id, uuid, name, fold, gid, description FROM ldap_groups",
    "SELECT group_id, pos, name FROM ldap_group_members ORDER BY group_id, pos",
    "INSERT INTO ldap_groups(name, fold, gid, uuid, description) VALUES(?, ?, ?, ?, ?)"
    " RETURNING id",
    "UPDATE ldap_groups SET name = ?, fold = ?, gid = ?, uuid = ?, description = ? WHERE id = ?",
    "DELETE FROM ldap_groups WHERE id = ?",
    "UPDATE ldap_groups SET fold = ?, gid = ? WHERE id = ?",
    true,
};

constexpr CacheTable kUserTable = {
    "SELECT id, uuid, name, fold, uid, '' FROM ldap_users",
    nullptr,
    "INSERT INTO ldap_users(name, fold, uid, uuid) VALUES(?, ?, ?, ?) RETURNING id",
    "UPDATE ldap_users SET name = ?, fold = ?, uid = ?, uuid = ? WHERE id = ?",
    "DELETE FROM ldap_users WHERE id = ?",
    "UPDATE ldap_users SET fold = ?, uid = ? WHERE id = ?",
    false,
};

// One write to make: a new row (row == nullptr) or a changed one.
struct Op {
  const CacheEntry* want;
  CachedRow* row;
};

const CacheTable& TableOf(CacheKind kind) {
  return kind == CacheKind::kGroups ? kGroupTable : kUserTable;
}

Status ReadRows(Session* db, const CacheTable& t, std::vector<CachedRow>* out) {
  std::unordered_map<int64_t, size_t> by_id;
  Stmt s;
  KOVA_TRY(Prepare(db, t.rows, &s));
  for (bool row = true;;) {
    KOVA_TRY(Step(s.get(), &row));
    if (!row) break;
    CachedRow r;
    r.id = ColumnInt(s.get(), 0);
    r.entry.uuid = ColumnText(s.get(), 1);
    r.entry.name = ColumnText(s.get(), 2);
    r.entry.fold = ColumnText(s.get(), 3);
    r.entry.number = static_cast<uint32_t>(ColumnInt(s.get(), 4));
    r.entry.description = ColumnText(s.get(), 5);
    by_id.emplace(r.id, out->size());
    out->push_back(std::move(r));
  }
  if (!t.members) return Status::Ok();
  KOVA_TRY(Prepare(db, t.members, &s));
  for (bool row = true;;) {
    KOVA_TRY(Step(s.get(), &row));
    if (!row) break;
    auto it = by_id.find(ColumnInt(s.get(), 0));
    if (it == by_id.end()) continue;
    CachedRow& r = (*out)[it->second];
    r.positions.push_back(ColumnInt(s.get(), 1));
    r.entry.members.push_back(ColumnText(s.get(), 2));
  }
  return Status::Ok();
}

bool Differs(const CacheEntry& a, const CacheEntry& b) {
  return a.uuid != b.uuid || a.name != b.name || a.number != b.number ||
         a.description != b.description || a.members != b.members;
}

class Writer {
 public:
  Writer(Session* db, const CacheTable& t, int64_t* longest_us)
      : db_(db), t_(t), longest_us_(longest_us) {}

  // Opens a batch when none is open; commits it once it is big enough.
  Status Begin() {
    if (open_) return Status::Ok();
    // Timed from when the lock is held, which the first statement would
    // otherwise take.
    KOVA_TRY(tx_.BeginHeld(db_));
    open_ = true;
    rows_ = 0;
    began_ = std::chrono::steady_clock::now();
    return Status::Ok();
  }
  Status MaybeCommit() {
    if (!open_ || rows_ < kCacheBatchRows) return Status::Ok();
    return Commit();
  }
  Status Commit() {
    if (!open_) return Status::Ok();
    open_ = false;
    KOVA_TRY(tx_.Commit());
    int64_t held = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::steady_clock::now() - began_).count();
    *longest_us_ = std::max(*longest_us_, held);
    return Status::Ok();
  }
  Status Remove(int64_t id, size_t members) {
    KOVA_TRY(Begin());
    Stmt s;
    KOVA_TRY(Prepare(db_, t_.remove, &s));
    BindInt(s.get(), 1, id);
    KOVA_TRY(Exec(s.get()));
    rows_ += 1 + static_cast<int>(members);
    return Status::Ok();
  }

  // Moves a row's name and number out of the way, inside the open batch.
  Status Park(int64_t id) {
    Stmt s;
    KOVA_TRY(Prepare(db_, t_.park, &s));
    BindText(s.get(), 1, std::string("\x01") + std::to_string(id));
    BindInt(s.get(), 2, -id);
    BindInt(s.get(), 3, id);
    KOVA_TRY(Exec(s.get()));
    ++rows_;
    return Status::Ok();
  }

  // Writes the row and its members; *id gets the row's id.
  Status Apply(const Op& op, int64_t* id) {
    KOVA_TRY(Begin());
    const CacheEntry& w = *op.want;
    Stmt s;
    KOVA_TRY(Prepare(db_, op.row ? t_.update : t_.insert, &s));
    BindText(s.get(), 1, w.name);
    BindText(s.get(), 2, w.fold);
    BindInt(s.get(), 3, w.number);
    if (w.uuid.empty()) BindNull(s.get(), 4);
    else BindText(s.get(), 4, w.uuid);
    int next = 5;
    if (t_.described) BindText(s.get(), next++, w.description);
    if (op.row) BindInt(s.get(), next, op.row->id);
    if (op.row) {
      KOVA_TRY(Exec(s.get()));
      *id = op.row->id;
    } else {
      KOVA_TRY(ExecReturningId(s.get(), id));
    }
    ++rows_;
    if (!t_.members) return Status::Ok();
    return WriteMembers(*id, op.row, w.members);
  }

 private:
  // Writes only the member rows that differ, between their kept neighbours,
  // as every member write does (an addition at the end writes one row). The
  // rows were read with their positions: an import spreads them apart.
  Status WriteMembers(int64_t id, const CachedRow* had, const std::vector<std::string>& want) {
    std::vector<StoredMember> stored;
    if (had) {
      stored.reserve(had->entry.members.size());
      for (size_t i = 0; i < had->entry.members.size(); ++i)
        stored.push_back({had->positions[i], had->entry.members[i]});
    }
    const std::vector<std::string_view> wanted(want.begin(), want.end());
    const MemberPlan plan = PlanMemberWrite(stored, wanted);
    if (plan.empty()) return Status::Ok();
    KOVA_TRY(ApplyMemberPlan(db_, AUTH_TYPE_LDAP, id, wanted, plan));
    rows_ += plan.respread ? static_cast<int>(stored.size() + wanted.size())
                           : static_cast<int>(plan.deletes.size() + plan.inserts.size());
    return Status::Ok();
  }

  Session* db_;
  const CacheTable& t_;
  Transaction tx_;
  bool open_ = false;
  int rows_ = 0;
  std::chrono::steady_clock::time_point began_;
  int64_t* longest_us_;
};

}  // namespace

Status ReadCache(Session* db, CacheKind kind, std::vector<CachedRow>* out) {
  out->clear();
  return ReadRows(db, TableOf(kind), out);
}

Status WriteCache(Session* db, CacheKind kind, std::vector<CachedRow> cache,
                  const std::vector<CacheEntry>& target, CacheChanges* changes) {
  const CacheTable& t = TableOf(kind);

  // Match: entryUUID first, then the name, for rows an import wrote or an
  // entry re-created under a new entryUUID.
  std::unordered_map<std::string, CachedRow*> by_uuid, by_fold;
  for (CachedRow& r : cache) {
    if (!r.entry.uuid.empty()) by_uuid.emplace(r.entry.uuid, &r);
    by_fold.emplace(r.entry.fold, &r);
  }
  std::vector<const CacheEntry*> unmatched;
  std::vector<Op> ops;
  for (const CacheEntry& want : target) {
    auto it = want.uuid.empty() ? by_uuid.end() : by_uuid.find(want.uuid);
    if (it != by_uuid.end() && !it->second->matched) {
      it->second->matched = true;
      if (Differs(it->second->entry, want)) ops.push_back({&want, it->second});
    } else {
      unmatched.push_back(&want);
    }
  }
  for (const CacheEntry* want : unmatched) {
    auto it = by_fold.find(want->fold);
    if (it != by_fold.end() && !it->second->matched) {
      it->second->matched = true;
      if (Differs(it->second->entry, *want)) ops.push_back({want, it->second});
    } else {
      ops.push_back({want, nullptr});
    }
  }

  Writer writer(db, t, &changes->longest_batch_us);
  // Who holds each name and number now, as the writes go.
  std::unordered_map<std::string, int64_t> fold_holder;
  std::unordered_map<uint32_t, int64_t> number_holder;
  for (CachedRow& r : cache) {
    if (r.matched) {
      fold_holder[r.entry.fold] = r.id;
      number_holder[r.entry.number] = r.id;
      continue;
    }
    KOVA_TRY(writer.Remove(r.id, r.entry.members.size()));
    ++changes->removed;
    KOVA_TRY(writer.MaybeCommit());
  }

  auto blocked = [&](const Op& op) {
    int64_t self = op.row ? op.row->id : 0;
    auto f = fold_holder.find(op.want->fold);
    auto n = number_holder.find(op.want->number);
    return (f != fold_holder.end() && f->second != self) ||
           (n != number_holder.end() && n->second != self);
  };
  auto apply = [&](const Op& op) -> Status {
    int64_t id = 0;
    KOVA_TRY(writer.Apply(op, &id));
    if (op.row) {
      fold_holder.erase(op.row->entry.fold);
      number_holder.erase(op.row->entry.number);
      ++changes->changed;
    } else {
      ++changes->added;
    }
    fold_holder[op.want->fold] = id;
    number_holder[op.want->number] = id;
    return Status::Ok();
  };
  // Writes whose name or number another row still holds wait for a later
  // pass; each pass that frees something lets more through.
  for (bool progress = true; progress && !ops.empty();) {
    progress = false;
    std::vector<Op> waiting;
    for (const Op& op : ops) {
      if (blocked(op)) {
        waiting.push_back(op);
        continue;
      }
      KOVA_TRY(apply(op));
      progress = true;
      KOVA_TRY(writer.MaybeCommit());
    }
    ops.swap(waiting);
  }
  // What is left holds each other's names or numbers (a swap): in one batch,
  // park those rows, then write them all.
  if (!ops.empty()) {
    KOVA_TRY(writer.Commit());
    KOVA_TRY(writer.Begin());
    for (const Op& op : ops)
      if (op.row) KOVA_TRY(writer.Park(op.row->id));
    for (const Op& op : ops) KOVA_TRY(apply(op));
  }
  return writer.Commit();
}

}  // namespace kova::accounts
