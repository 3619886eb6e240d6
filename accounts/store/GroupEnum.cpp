#include "store/GroupEnum.h"

#include <cstdint>

#include "kova/account.h"
#include "kova/klib_error.h"
#include "names/Fold.h"
#include "store/Db.h"
#include "store/Lookup.h"
#include "store/ReadSnapshot.h"

namespace kova::accounts {

namespace {

// Parameters shared by every statement below (each uses those it needs):
// ?1 folded substring ('' for all), ?2 folded domain, ?3 kind flags,
// ?4 limit (-1 none), ?5 offset. Every page is ordered by (fold, name); the
// fold column's unique index gives that order without a sort.
struct PageSql {
  const char* count;
  const char* page;
};

constexpr PageSql kLocalSql = {
    "SELECT count(*) FROM groups WHERE ?1 = '' OR instr(fold, ?1) > 0",
    "SELECT 1, id, name, gid, description FROM groups WHERE ?1 = '' OR instr(fold, ?1) > 0 "
    "ORDER BY fold, name LIMIT ?4 OFFSET ?5"};

// Local groups without a substring: the total is the store's kept count
// (store/RowCounts.h); count(*) walked 13 MB of index at 10^6 groups. The
// page skips the always-true filter's instr() per group.
constexpr PageSql kLocalAllSql = {
    "SELECT n FROM row_counts WHERE name = 'groups'",
    "SELECT 1, id, name, gid, description FROM groups ORDER BY fold, name LIMIT ?4 OFFSET ?5"};

constexpr PageSql kLdapAllSql = {
    "SELECT n FROM row_counts WHERE name = 'ldap_groups'",
    "SELECT 8, id, name, gid, description FROM ldap_groups ORDER BY fold, name LIMIT ?4 OFFSET ?5"};

constexpr PageSql kDomainAllSql = {
    "SELECT n FROM row_counts WHERE name = 'domain_groups'",
    "SELECT 2, id, name, gid, description FROM domain_groups ORDER BY fold, name LIMIT ?4 OFFSET ?5"};

constexpr PageSql kLdapSql = {
    "SELECT count(*) FROM ldap_groups WHERE ?1 = '' OR instr(fold, ?1) > 0",
    "SELECT 8, id, name, gid, description FROM ldap_groups WHERE ?1 = '' OR instr(fold, ?1) > 0 "
    "ORDER BY fold, name LIMIT ?4 OFFSET ?5"};

constexpr PageSql kDomainSql = {
    "SELECT count(*) FROM domain_groups WHERE ?1 = '' OR instr(fold, ?1) > 0",
    "SELECT 2, id, name, gid, description FROM domain_groups WHERE ?1 = '' OR instr(fold, ?1) > 0 "
    "ORDER BY fold, name LIMIT ?4 OFFSET ?5"};

// One domain: the (domain_fold, fold) index serves filter and order. fold is
// unique, so ordering by it alone is the same order; naming `name` too would
// make SQLite sort what the index already gives.
constexpr PageSql kOneDomainSql = {
    "SELECT count(*) FROM domain_groups WHERE domain_fold = ?2 "
    "AND (?1 = '' OR instr(fold, ?1) > 0)",
    "SELECT 2, id, name, gid, description FROM domain_groups WHERE domain_fold = ?2 "
    "AND (?1 = '' OR instr(fold, ?1) > 0) ORDER BY fold LIMIT ?4 OFFSET ?5"};

// Several kinds at once.
#define KOVA_ALL_KINDS                                                                  \
  "(SELECT 1 AS kind, id, name, fold, gid, description FROM groups WHERE (?3 & 1) <> 0 " \
  "UNION ALL SELECT 2, id, name, fold, gid, description FROM domain_groups "            \
  "WHERE (?3 & 2) <> 0 AND (?2 = '' OR domain_fold = ?2) "                              \
  "UNION ALL SELECT 8, id, name, fold, gid, description FROM ldap_groups "              \
  "WHERE (?3 & 8) <> 0) "                                                               \
  "AS every_kind WHERE ?1 = '' OR instr(fold, ?1) > 0"
constexpr PageSql kMixedSql = {
    "SELECT count(*) FROM " KOVA_ALL_KINDS,
    "SELECT kind, id, name, gid, description FROM " KOVA_ALL_KINDS " ORDER BY fold, name, kind "
    "LIMIT ?4 OFFSET ?5"};
#undef KOVA_ALL_KINDS

constexpr int kAllKinds = AUTH_TYPE_LOCAL | AUTH_TYPE_DOMAIN | AUTH_TYPE_LDAP;

const PageSql* SqlFor(const GroupPageQuery& q) {
  switch (q.kinds) {
    case AUTH_TYPE_LOCAL:
      return q.substr.empty() ? &kLocalAllSql : &kLocalSql;
    case AUTH_TYPE_LDAP:
      return q.substr.empty() ? &kLdapAllSql : &kLdapSql;
    case AUTH_TYPE_DOMAIN:
      if (!q.domain.empty()) return &kOneDomainSql;
      return q.substr.empty() ? &kDomainAllSql : &kDomainSql;
    default:
      return &kMixedSql;
  }
}

void BindQuery(Statement* s, const GroupPageQuery& q, const std::string& substr_fold,
               const std::string& domain_fold) {
  // Only the parameters a statement has; binding others would fail anyway.
  const int n = ParameterCount(s);
  if (n >= 1) BindText(s, 1, substr_fold);
  if (n >= 2) BindText(s, 2, domain_fold);
  if (n >= 3) BindInt(s, 3, q.kinds);
  if (n >= 4) BindLimit(s, 4, q.limit);
  if (n >= 5) BindInt(s, 5, q.offset);
}

struct PageRow {
  AUTH_TYPE kind;
  int64_t id;
  std::string name;
  uint32_t gid;
  std::string description;
};

// The member lists of `rows`, in their order: one read per kind of group
// and page, not one per group.
Status PageMembers(Session* db, const std::vector<PageRow>& rows, std::vector<MemberList>* out) {
  out->assign(rows.size(), MemberList());
  for (AUTH_TYPE kind : {AUTH_TYPE_LOCAL, AUTH_TYPE_DOMAIN, AUTH_TYPE_LDAP}) {
    std::vector<int64_t> ids;
    std::vector<size_t> at;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].kind != kind) continue;
      ids.push_back(rows[i].id);
      at.push_back(i);
    }
    if (ids.empty()) continue;
    std::vector<MemberList> lists;
    KOVA_TRY(GroupMembersOf(db, kind, ids, &lists));
    for (size_t j = 0; j < at.size(); ++j) (*out)[at[j]] = std::move(lists[j]);
  }
  return Status::Ok();
}

}  // namespace

Status ReadGroupPage(Session* db, const GroupPageQuery& q, int* total,
                     std::vector<GroupRecordPtr>* page, std::vector<std::string>* descriptions) {
  if ((q.kinds & kAllKinds) == 0 || (q.kinds & ~kAllKinds) != 0)
    return KOVA_FAIL(KLIB_ERR_PARAM, "no such group kind");
  if (q.offset < 0 || q.limit < -1) return KOVA_FAIL(KLIB_ERR_PARAM, "bad page window");
  const PageSql* sql = SqlFor(q);
  const std::string substr_fold = Fold(q.substr);
  const std::string domain_fold = Fold(q.domain);

  ReadSnapshot snapshot;
  KOVA_TRY(snapshot.Begin(db));

  Stmt count;
  KOVA_TRY(Prepare(db, sql->count, &count));
  BindQuery(count.get(), q, substr_fold, domain_fold);
  bool row = false;
  KOVA_TRY(Step(count.get(), &row));
  if (!row) return KOVA_FAIL(KLIB_ERR_STORE, "count gave no row");
  const int64_t counted = ColumnInt(count.get(), 0);

  Stmt select;
  KOVA_TRY(Prepare(db, sql->page, &select));
  BindQuery(select.get(), q, substr_fold, domain_fold);
  std::vector<PageRow> rows;
  for (;;) {
    KOVA_TRY(Step(select.get(), &row));
    if (!row) break;
    rows.push_back(PageRow{static_cast<AUTH_TYPE>(ColumnInt32(select.get(), 0)),
                           ColumnInt(select.get(), 1), ColumnText(select.get(), 2),
                           static_cast<uint32_t>(ColumnInt(select.get(), 3)),
                           ColumnText(select.get(), 4)});
  }
  select.reset();

  std::vector<MemberList> members;
  KOVA_TRY(PageMembers(db, rows, &members));
  std::vector<GroupRecordPtr> records;
  std::vector<std::string> texts;
  records.reserve(rows.size());
  texts.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    PageRow& r = rows[i];
    GroupRecordPtr rec(NewGroupRecord(r.name, r.gid, r.kind, std::move(members[i])));
    if (!rec) return KOVA_FAIL(KLIB_ERR_NOMEM, "no memory for a group record");
    records.push_back(std::move(rec));
    texts.push_back(std::move(r.description));
  }
  *total = counted > INT32_MAX ? INT32_MAX : static_cast<int>(counted);
  *page = std::move(records);
  *descriptions = std::move(texts);
  return Status::Ok();
}

}  // namespace kova::accounts
