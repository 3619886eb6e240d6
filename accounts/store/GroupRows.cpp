/*
 * Turns names, members and plans into parameterised SQL on the group tables, choosing the
 * statements by the kind of group. Names are bound together with their folds, so the caseless key
 * is computed here and never passed in. A group row goes in first, because its returned id keys
 * the member rows, which are then written singly, as a list or from a plan. No function here
 * begins or commits a transaction, and the first failed step returns at once, so rows written
 * before it remain until the caller rolls back.
 */
#include "store/GroupRows.h"

#include "kova/klib_error.h"
#include "names/Fold.h"
#include "store/MemberDiff.h"

namespace kova::accounts {

namespace {

// The statements of one kind of group.
struct GroupTable {
  const char* insert_group;    // name, fold, gid, description; gives the id
  const char* insert_member;   // group_id, pos, name, fold
  const char* delete_member;   // group_id, pos
  const char* delete_members;  // group_id
  const char* delete_group;    // id; its member rows go with it
};

// The domain's groups have more columns: InsertDomainGroupRow.
constexpr GroupTable kLocal = {
    "INSERT INTO groups(name, fold, gid, description) VALUES(?, ?, ?, ?) RETURNING id",
    "INSERT INTO group_members(group_id, pos, name, fold) VALUES(?, ?, ?, ?)",
    "DELETE FROM group_members WHERE group_id = ? AND pos = ?",
    "DELETE FROM group_members WHERE group_id = ?", "DELETE FROM groups WHERE id = ?"};
constexpr GroupTable kLdap = {
    "INSERT INTO ldap_groups(name, fold, gid, description) VALUES(?, ?, ?, ?) RETURNING id",
    "INSERT INTO ldap_group_members(group_id, pos, name, fold) VALUES(?, ?, ?, ?)",
    "DELETE FROM ldap_group_members WHERE group_id = ? AND pos = ?",
    "DELETE FROM ldap_group_members WHERE group_id = ?", "DELETE FROM ldap_groups WHERE id = ?"};
// The null insert is never prepared, since InsertGroupRow turns this kind away before it looks up
// the table.
constexpr GroupTable kDomain = {
    nullptr,
    "INSERT INTO domain_group_members(group_id, pos, name, fold) VALUES(?, ?, ?, ?)",
    "DELETE FROM domain_group_members WHERE group_id = ? AND pos = ?",
    "DELETE FROM domain_group_members WHERE group_id = ?",
    "DELETE FROM domain_groups WHERE id = ?"};

const GroupTable& TableOf(AUTH_TYPE type) {
  // Any value other than the exact LDAP or domain flag lands on the local tables, combined flags
  // included, so callers must pass a single kind.
  return type == AUTH_TYPE_LDAP ? kLdap : type == AUTH_TYPE_DOMAIN ? kDomain : kLocal;
}

void BindOptText(Statement* s, int i, const std::optional<std::string>& v) {
  if (v)
    BindText(s, i, *v);
  else
    BindNull(s, i);
}

// A searched attribute as `first`, its fold as `first` + 1.
void BindFolded(Statement* s, int first, const std::optional<std::string>& v) {
  // An absent value makes both columns NULL, while an empty string is stored as text with its
  // fold, so the two stay distinguishable.
  BindOptText(s, first, v);
  if (v)
    BindText(s, first + 1, Fold(*v));
  else
    BindNull(s, first + 1);
}

}  // namespace

Status InsertGroupRow(Session* db, AUTH_TYPE type, const std::string& name, uint32_t gid,
                      const std::string& description, int64_t* id) {
  if (type == AUTH_TYPE_DOMAIN)
    return KOVA_FAIL(KLIB_ERR_PARAM, "a domain group has its own row writer");
  const GroupTable& table = TableOf(type);
  Stmt s;
  KOVA_TRY(Prepare(db, table.insert_group, &s));
  BindText(s.get(), 1, name);
  // CreateLocalGroup's name check and DeleteLocalGroups compare this column, not the name, so it
  // must come from the same string as parameter 1.
  BindText(s.get(), 2, Fold(name));
  BindInt(s.get(), 3, gid);
  BindText(s.get(), 4, description);
  return ExecReturningId(s.get(), id);
}

Status InsertDomainGroupRow(Session* db, const std::string& name, uint32_t gid,
                            const DomainGroupFields& f, int64_t* id) {
  Stmt s;
  KOVA_TRY(Prepare(db,
                   "INSERT INTO domain_groups(name, fold, gid, domain, domain_fold, ou, ou_fold, "
                   "description, description_fold, fullname, fullname_fold, email, email_fold, "
                   "managedby, managedby_fold) "
                   "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
                   &s));
  BindText(s.get(), 1, name);
  BindText(s.get(), 2, Fold(name));
  BindInt(s.get(), 3, gid);
  BindText(s.get(), 4, f.domain);
  BindText(s.get(), 5, Fold(f.domain));
  BindText(s.get(), 6, f.ou);
  BindText(s.get(), 7, Fold(f.ou));
  // Each call fills two parameters, hence the steps of two: 8 and 9 here, up to 14 and 15 for the
  // manager, which matches the fifteen placeholders.
  BindFolded(s.get(), 8, f.description);
  BindFolded(s.get(), 10, f.fullname);
  BindFolded(s.get(), 12, f.email);
  BindFolded(s.get(), 14, f.managedby);
  return ExecReturningId(s.get(), id);
}

namespace {

// The folds of many rows in one statement, so an upgrade of a large
// directory on a server costs a round trip per hundred rows, not per row:
// each row is (id, description fold, full name fold, e-mail fold, manager
// fold). The VALUES columns are column1... on both engines.
#define KOVA_FOLD_UPDATE(rows)                                                              \
  "UPDATE domain_groups SET description_fold = v.column2, fullname_fold = v.column3,"     \
  " email_fold = v.column4, managedby_fold = v.column5 FROM (VALUES " rows ") AS v"       \
  " WHERE domain_groups.id = CAST(v.column1 AS BIGINT)"
#define KOVA_ROW "(?, ?, ?, ?, ?)"
#define KOVA_ROWS10 \
  KOVA_ROW ", " KOVA_ROW ", " KOVA_ROW ", " KOVA_ROW ", " KOVA_ROW ", " KOVA_ROW ", " KOVA_ROW ", " KOVA_ROW ", " KOVA_ROW ", " KOVA_ROW
#define KOVA_ROWS100                                                                       \
  KOVA_ROWS10 ", " KOVA_ROWS10 ", " KOVA_ROWS10 ", " KOVA_ROWS10 ", " KOVA_ROWS10 ", "     \
  KOVA_ROWS10 ", " KOVA_ROWS10 ", " KOVA_ROWS10 ", " KOVA_ROWS10 ", " KOVA_ROWS10
constexpr const char* kFoldOneSql = KOVA_FOLD_UPDATE(KOVA_ROW);
constexpr const char* kFoldBatchSql = KOVA_FOLD_UPDATE(KOVA_ROWS100);
// Must equal the number of rows in KOVA_ROWS100: the batch loop fills this many slots of five
// parameters, 500 in all.
constexpr size_t kFoldBatchRows = 100;
#undef KOVA_ROWS100
#undef KOVA_ROWS10
#undef KOVA_ROW
#undef KOVA_FOLD_UPDATE

struct AttributeRow {
  int64_t id;
  // The order is shared by the SELECT, the parameters of BindFolds and column2 to column5 of the
  // update; changing it in one place would put folds in the wrong columns.
  std::optional<std::string> values[4];  // description, fullname, email, managedby
};

void BindFolds(Statement* s, size_t slot, const AttributeRow& r) {
  // Parameters count from 1 and each row takes five: slot 0 fills 1 to 5, slot 99 fills 496 to
  // 500.
  const int first = static_cast<int>(slot * 5) + 1;
  BindInt(s, first, r.id);
  for (int i = 0; i < 4; ++i) {
    if (r.values[i])
      BindText(s, first + 1 + i, Fold(*r.values[i]));
    else
      BindNull(s, first + 1 + i);
  }
}

}  // namespace

Status FoldDirectoryAttributes(Session* db) {
  // The whole table is held in memory, so reading is finished before the first update touches the
  // same table.
  std::vector<AttributeRow> rows;
  Stmt read;
  KOVA_TRY(Prepare(db, "SELECT id, description, fullname, email, managedby FROM domain_groups",
                   &read));
  for (bool row = true;;) {
    KOVA_TRY(Step(read.get(), &row));
    if (!row) break;
    AttributeRow r{ColumnInt(read.get(), 0), {}};
    for (int i = 0; i < 4; ++i)
      if (!ColumnIsNull(read.get(), i + 1)) r.values[i] = ColumnText(read.get(), i + 1);
    rows.push_back(std::move(r));
  }
  // Ends the SELECT before the updates start.
  read.reset();
  size_t done = 0;
  Stmt write;
  // Below a hundred rows the large statement is not even prepared. With 250 rows, two batches
  // bring `done` to 200 and the loop further down writes the other 50 singly.
  if (rows.size() >= kFoldBatchRows) {
    KOVA_TRY(Prepare(db, kFoldBatchSql, &write));
    for (; rows.size() - done >= kFoldBatchRows; done += kFoldBatchRows) {
      Reset(write.get());
      for (size_t k = 0; k < kFoldBatchRows; ++k) BindFolds(write.get(), k, rows[done + k]);
      KOVA_TRY(Exec(write.get()));
    }
  }
  // Reached with nothing left for an empty table or an exact multiple of the batch size, so the
  // single-row statement is not prepared for nothing.
  if (done == rows.size()) return Status::Ok();
  KOVA_TRY(Prepare(db, kFoldOneSql, &write));
  for (; done < rows.size(); ++done) {
    Reset(write.get());
    BindFolds(write.get(), 0, rows[done]);
    KOVA_TRY(Exec(write.get()));
  }
  return Status::Ok();
}

Status PrepareMemberInsert(Session* db, AUTH_TYPE type, Stmt* out) {
  const GroupTable& table = TableOf(type);
  return Prepare(db, table.insert_member, out);
}

Status InsertMemberRow(Statement* s, int64_t group_id, int64_t pos, std::string_view name) {
  // The statement is reused from row to row, so it is reset before new values are bound.
  Reset(s);
  BindInt(s, 1, group_id);
  BindInt(s, 2, pos);
  const std::string text(name);
  BindText(s, 3, text);
  BindText(s, 4, Fold(text));
  return ExecLater(s);
}

Status InsertMemberRows(Session* db, AUTH_TYPE type, int64_t group_id,
                        const std::vector<std::string_view>& members) {
  Stmt s;
  KOVA_TRY(PrepareMemberInsert(db, type, &s));
  // Positions come from the index alone, not from rows already stored, which is why the group must
  // have none. An empty list writes nothing.
  for (size_t i = 0; i < members.size(); ++i)
    KOVA_TRY(InsertMemberRow(s.get(), group_id, SpreadPosition(i), members[i]));
  return Status::Ok();
}

Status ApplyMemberPlan(Session* db, AUTH_TYPE type, int64_t group_id,
                       const std::vector<std::string_view>& wanted, const MemberPlan& plan) {
  // A respread plan replaces every row: its deletes and inserts are not consulted, and `wanted`
  // alone decides the result.
  if (plan.respread) {
    KOVA_TRY(DeleteMemberRows(db, type, group_id));
    return InsertMemberRows(db, type, group_id, wanted);
  }
  const GroupTable& table = TableOf(type);
  Stmt s;
  KOVA_TRY(Prepare(db, table.delete_member, &s));
  // Deletes run before inserts: were a position both freed and filled by the plan, the opposite
  // order would remove the new row.
  for (int64_t pos : plan.deletes) {
    Reset(s.get());
    BindInt(s.get(), 1, group_id);
    BindInt(s.get(), 2, pos);
    KOVA_TRY(ExecLater(s.get()));
  }
  KOVA_TRY(PrepareMemberInsert(db, type, &s));
  // The index points into `wanted`, so this must be the very list the plan was made from, as
  // WriteGroup passes it, merged names included.
  for (const MemberInsert& in : plan.inserts)
    KOVA_TRY(InsertMemberRow(s.get(), group_id, in.pos, wanted[in.index]));
  return Status::Ok();
}

Status DeleteMemberRows(Session* db, AUTH_TYPE type, int64_t group_id) {
  const GroupTable& table = TableOf(type);
  Stmt s;
  KOVA_TRY(Prepare(db, table.delete_members, &s));
  // The group's own row stays, so ApplyMemberPlan can refill it under the same id.
  BindInt(s.get(), 1, group_id);
  return ExecLater(s.get());
}

Status DeleteGroupRow(Session* db, AUTH_TYPE type, int64_t id) {
  const GroupTable& table = TableOf(type);
  Stmt s;
  KOVA_TRY(Prepare(db, table.delete_group, &s));
  // The id is matched only within the table of `type`, so both must describe the same group.
  BindInt(s.get(), 1, id);
  return Exec(s.get());
}

}  // namespace kova::accounts
