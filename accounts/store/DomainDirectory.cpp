#include "store/DomainDirectory.h"

#include <strings.h>

#include <cstdint>

#include "kova/klib_error.h"
#include "names/Fold.h"
#include "store/Db.h"
#include "store/ReadSnapshot.h"

namespace kova::accounts {

const char* const kDirectoryAttributes[kDirFieldCount] = {"Name", "Description", "FullName",
                                                          "Email", "ManagedBy"};

int DirectoryFieldOf(const char* attr) {
  if (attr == nullptr) return -1;
  for (int i = 0; i < kDirFieldCount; ++i) {
    if (strcasecmp(attr, kDirectoryAttributes[i]) == 0) return i;
  }
  return -1;
}

namespace {

// Parameters: ?1 folded domain, ?2 folded OU ('' for any), ?3 folded
// substring ('' for all), ?4 search field bits, ?5 limit, ?6 offset. Every
// searched attribute has a fold column the library wrote with its own fold
// (store/GroupRows.cpp), so case is ignored the same way beyond ASCII on
// every engine.
#define KOVA_DIR_WHERE                                                   \
  " WHERE (?1 = '' OR domain_fold = ?1) AND (?2 = '' OR ou_fold = ?2)"   \
  " AND (?3 = '' OR ((?4 & 1) <> 0 AND instr(fold, ?3) > 0)"             \
  " OR ((?4 & 2) <> 0 AND instr(description_fold, ?3) > 0)"             \
  " OR ((?4 & 4) <> 0 AND instr(fullname_fold, ?3) > 0)"                \
  " OR ((?4 & 8) <> 0 AND instr(email_fold, ?3) > 0)"                   \
  " OR ((?4 & 16) <> 0 AND instr(managedby_fold, ?3) > 0))"

#define KOVA_DIR_PAGE(order)                                                          \
  "SELECT name, description, fullname, email, managedby FROM domain_groups" \
  KOVA_DIR_WHERE " ORDER BY " order " LIMIT ?5 OFFSET ?6"

constexpr const char* kCountSql = "SELECT count(*) FROM domain_groups" KOVA_DIR_WHERE;

// No sort attribute chosen: the usual listing order.
constexpr const char* kByNameSql = KOVA_DIR_PAGE("fold, name");

// The sort whitelist: attribute -> statement, [descending, ascending]; the
// name breaks ties so that pages never overlap. A missing attribute sorts
// first (SQLite's order, spelt out for PostgreSQL).
constexpr const char* kSortSql[kDirFieldCount][2] = {
    {KOVA_DIR_PAGE("fold DESC, name DESC"), KOVA_DIR_PAGE("fold ASC, name ASC")},
    {KOVA_DIR_PAGE("description_fold DESC NULLS LAST, fold DESC"),
     KOVA_DIR_PAGE("description_fold ASC NULLS FIRST, fold ASC")},
    {KOVA_DIR_PAGE("fullname_fold DESC NULLS LAST, fold DESC"),
     KOVA_DIR_PAGE("fullname_fold ASC NULLS FIRST, fold ASC")},
    {KOVA_DIR_PAGE("email_fold DESC NULLS LAST, fold DESC"),
     KOVA_DIR_PAGE("email_fold ASC NULLS FIRST, fold ASC")},
    {KOVA_DIR_PAGE("managedby_fold DESC NULLS LAST, fold DESC"),
     KOVA_DIR_PAGE("managedby_fold ASC NULLS FIRST, fold ASC")},
};

#undef KOVA_DIR_PAGE
#undef KOVA_DIR_WHERE

void BindQuery(Statement* s, const DirectoryQuery& q) {
  const unsigned fields = q.search_fields != 0 ? q.search_fields : 1u << kDirName;
  const int n = ParameterCount(s);
  BindText(s, 1, Fold(q.domain));
  BindText(s, 2, Fold(q.ou));
  BindText(s, 3, Fold(q.substr));
  BindInt(s, 4, fields);
  if (n >= 6) {
    BindLimit(s, 5, q.limit);
    BindInt(s, 6, q.start);
  }
}

}  // namespace

Status ReadDirectoryPage(Session* db, const DirectoryQuery& q, int* total,
                         std::vector<DirectoryRecord>* page) {
  if (q.start < 0 || q.limit < -1) return KOVA_FAIL(KLIB_ERR_PARAM, "bad page window");
  if (q.sort_field >= kDirFieldCount) return KOVA_FAIL(KLIB_ERR_PARAM, "bad sort field");
  const char* page_sql =
      q.sort_field < 0 ? kByNameSql : kSortSql[q.sort_field][q.ascending ? 1 : 0];

  ReadSnapshot snapshot;
  KOVA_TRY(snapshot.Begin(db));

  Stmt count;
  KOVA_TRY(Prepare(db, kCountSql, &count));
  BindQuery(count.get(), q);
  bool row = false;
  KOVA_TRY(Step(count.get(), &row));
  if (!row) return KOVA_FAIL(KLIB_ERR_STORE, "count gave no row");
  const int64_t counted = ColumnInt(count.get(), 0);

  Stmt select;
  KOVA_TRY(Prepare(db, page_sql, &select));
  BindQuery(select.get(), q);
  std::vector<DirectoryRecord> records;
  for (;;) {
    KOVA_TRY(Step(select.get(), &row));
    if (!row) break;
    DirectoryRecord rec;
    for (int i = 0; i < kDirFieldCount; ++i) {
      if (!ColumnIsNull(select.get(), i))
        rec.values[i] = ColumnText(select.get(), i);
    }
    records.push_back(std::move(rec));
  }
  *total = counted > INT32_MAX ? INT32_MAX : static_cast<int>(counted);
  *page = std::move(records);
  return Status::Ok();
}

}  // namespace kova::accounts
