/*
 * Reads users out of the local, domain and LDAP tables as one list, filtered and ordered by folded
 * name. Both public functions check the kinds, fold the needle and open a read snapshot, then let
 * WalkPage step the rows into the caller's sink. ReadUserPage also runs a count first, in the same
 * snapshot, so total and page agree. The statements share their parameter numbers and first five
 * columns, which lets one binder and one row reader serve them.
 */
#include "store/UserEnum.h"

#include <cstdint>

#include "kova/klib_error.h"
#include "names/Fold.h"
#include "store/Db.h"
#include "store/ReadSnapshot.h"

namespace kova::accounts {

namespace {

// Parameters of every statement below: ?1 kinds, ?2 folded needle ('' matches
// all, as instr(x, '') is 1), ?3 limit (-1 none), ?4 offset.
// Local users alone walk the fold index in order; the mixed form merges the
// three tables under one ORDER BY.
constexpr const char* kLocalPage =
    "SELECT name, uid, description, enabled, 1 FROM users"
    " WHERE (?1 & 1) <> 0 AND instr(fold, ?2) > 0"
    " ORDER BY fold, name LIMIT ?3 OFFSET ?4";
// Without a needle the totals are the store's kept counts (store/RowCounts.h);
// a CASE evaluates only the branch it takes.
constexpr const char* kLocalCount =
    "SELECT CASE WHEN ?2 = '' THEN"
    " (SELECT CASE WHEN (?1 & 1) <> 0 THEN n ELSE 0 END FROM row_counts WHERE name = 'users')"
    " ELSE (SELECT count(*) FROM users WHERE (?1 & 1) <> 0 AND instr(fold, ?2) > 0) END";

// ORDER BY 6, 1 means fold, then name. fold is selected for the sort alone, and ReadRow does not
// read it. Domain and LDAP users have no description or enabled flag here, so they give '' and 1.
constexpr const char* kMixedPage =
    "SELECT name, uid, description, enabled, 1 AS kind, fold FROM users"
    "   WHERE (?1 & 1) <> 0 AND instr(fold, ?2) > 0"
    " UNION ALL SELECT name, uid, '', 1, 2, fold FROM domain_users"
    "   WHERE (?1 & 2) <> 0 AND instr(fold, ?2) > 0"
    " UNION ALL SELECT name, uid, '', 1, 8, fold FROM ldap_users"
    "   WHERE (?1 & 8) <> 0 AND instr(fold, ?2) > 0"
    " ORDER BY 6, 1 LIMIT ?3 OFFSET ?4";
// With kinds 9 and no needle, 3 local and 2 LDAP users give 5. A sum over no rows is NULL, which
// coalesce turns into 0.
constexpr const char* kMixedCount =
    "SELECT CASE WHEN ?2 = '' THEN"
    " (SELECT coalesce(sum(n), 0) FROM row_counts WHERE (name = 'users' AND (?1 & 1) <> 0)"
    "   OR (name = 'domain_users' AND (?1 & 2) <> 0) OR (name = 'ldap_users' AND (?1 & 8) <> 0))"
    " ELSE (SELECT count(*) FROM users WHERE (?1 & 1) <> 0 AND instr(fold, ?2) > 0)"
    " + (SELECT count(*) FROM domain_users WHERE (?1 & 2) <> 0 AND instr(fold, ?2) > 0)"
    " + (SELECT count(*) FROM ldap_users WHERE (?1 & 8) <> 0 AND instr(fold, ?2) > 0) END";

// Flags outside kUserKinds are let through as long as one user kind is among them.
Status CheckKinds(int kinds) {
  if ((kinds & kUserKinds) == 0) return KOVA_FAIL(KLIB_ERR_PARAM, "no user kind asked for");
  return Status::Ok();
}

void BindFilter(Statement* s, int kinds, const std::string& needle) {
  BindInt(s, 1, kinds);
  BindText(s, 2, needle);
}

UserRow ReadRow(Statement* s) {
  UserRow row;
  row.name = ColumnText(s, 0);
  row.uid = static_cast<uint32_t>(ColumnInt(s, 1));
  row.description = ColumnText(s, 2);
  row.enabled = ColumnInt(s, 3) != 0;
  row.type = static_cast<AUTH_TYPE>(ColumnInt32(s, 4));
  return row;
}

// Steps the page statement, handing each row to `each` until it says stop.
template <typename Each>
Status WalkPage(Session* db, int kinds, const std::string& needle, int offset, int limit,
                Each each) {
  // Masked first, so that a flag that is no user kind does not force the mixed statement.
  const bool local_only = (kinds & kUserKinds) == AUTH_TYPE_LOCAL;
  Stmt s;
  KOVA_TRY(Prepare(db, local_only ? kLocalPage : kMixedPage, &s));
  BindFilter(s.get(), kinds, needle);
  BindLimit(s.get(), 3, limit);
  BindInt(s.get(), 4, offset);
  for (;;) {
    bool row = false;
    KOVA_TRY(Step(s.get(), &row));
    if (!row) return Status::Ok();
    bool go_on = true;
    KOVA_TRY(each(s.get(), &go_on));
    if (!go_on) return Status::Ok();
  }
}

}  // namespace

// With 10 matches, offset 8 and limit 5, the total is 10 and the sink gets 2 users. The total is
// set last, so a failure leaves it untouched, while a sink that stops early still gets the full
// figure. Above INT32_MAX it is capped.
Status ReadUserPage(Session* db, const UserPageQuery& query, int* total, const UserRowSink& sink) {
  KOVA_TRY(CheckKinds(query.kinds));
  if (query.offset < 0 || query.limit < -1)
    return KOVA_FAIL(KLIB_ERR_PARAM, "bad page window");
  const std::string needle = Fold(query.substr);
  ReadSnapshot snapshot;
  KOVA_TRY(snapshot.Begin(db));

  const bool local_only = (query.kinds & kUserKinds) == AUTH_TYPE_LOCAL;
  Stmt count;
  KOVA_TRY(Prepare(db, local_only ? kLocalCount : kMixedCount, &count));
  BindFilter(count.get(), query.kinds, needle);
  bool row = false;
  KOVA_TRY(Step(count.get(), &row));
  if (!row) return KOVA_FAIL(KLIB_ERR_STORE, "user count gave no row");
  const int64_t counted = ColumnInt(count.get(), 0);
  count.reset();

  // With an empty sink the page is still walked, but its rows go nowhere.
  KOVA_TRY(WalkPage(db, query.kinds, needle, query.offset, query.limit,
                    [&](Statement* s, bool* go_on) {
                      *go_on = !sink || sink(ReadRow(s));
                      return Status::Ok();
                    }));
  *total = counted > INT32_MAX ? INT32_MAX : static_cast<int>(counted);
  return Status::Ok();
}

// Offset 0 and limit -1 make the page the whole list; only a failing sink cuts it short.
Status ReadUserNames(Session* db, int kinds, const std::string& substr,
                     const UserNameSink& sink) {
  KOVA_TRY(CheckKinds(kinds));
  const std::string needle = Fold(substr);
  ReadSnapshot snapshot;
  KOVA_TRY(snapshot.Begin(db));
  return WalkPage(db, kinds, needle, 0, -1, [&](Statement* s, bool* go_on) {
    *go_on = true;
    return sink(ColumnText(s, 0));
  });
}

}  // namespace kova::accounts
