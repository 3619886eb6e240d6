/*
 * Lays out the SQLite store's tables and brings a store of an older version up to the current one.
 * EnsureSchema is the way in: a check made of reads alone, then the CREATE script, then the
 * version row in meta, then the upgrade if that row names an older version. The row decides
 * everything, so it is written only for a new store or at the end of a full upgrade. The script
 * has to run before the steps, as they count on tables and columns it creates. UpgradeSchema runs
 * the steps in one transaction, each taking the store one version further.
 */
#include "store/Schema.h"

#include <cstdlib>
#include <string>

#include "kova/klib_error.h"
#include "store/Db.h"
#include "store/GroupRows.h"
#include "store/MemberDiff.h"
#include "store/RowCounts.h"

namespace kova::accounts {

namespace {

// Members keep their order through `pos`; a member name need not be a user.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta(
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL);

CREATE TABLE IF NOT EXISTS config(
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL);

-- Flags: ldap_bound, domain_joined, domain_building, trust_domains.
CREATE TABLE IF NOT EXISTS state(
  key TEXT PRIMARY KEY,
  value INTEGER NOT NULL);

CREATE TABLE IF NOT EXISTS users(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  fold TEXT NOT NULL UNIQUE,
  uid INTEGER NOT NULL UNIQUE,
  description TEXT NOT NULL DEFAULT '',
  enabled INTEGER NOT NULL DEFAULT 1);

CREATE TABLE IF NOT EXISTS groups(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  fold TEXT NOT NULL UNIQUE,
  gid INTEGER NOT NULL UNIQUE,
  description TEXT NOT NULL DEFAULT '');

CREATE TABLE IF NOT EXISTS group_members(
  group_id INTEGER NOT NULL REFERENCES groups(id) ON DELETE CASCADE,
  pos INTEGER NOT NULL,
  name TEXT NOT NULL,
  fold TEXT NOT NULL,
  PRIMARY KEY(group_id, pos)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS group_members_by_fold ON group_members(fold, group_id);

-- The directory's users and groups as the last refresh read them; `uuid` is
-- the entry's entryUUID (NULL for rows an import wrote).
CREATE TABLE IF NOT EXISTS ldap_users(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  fold TEXT NOT NULL UNIQUE,
  uid INTEGER NOT NULL UNIQUE,
  uuid TEXT);

CREATE TABLE IF NOT EXISTS ldap_groups(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  fold TEXT NOT NULL UNIQUE,
  gid INTEGER NOT NULL UNIQUE,
  description TEXT NOT NULL DEFAULT '',
  uuid TEXT);

CREATE TABLE IF NOT EXISTS ldap_group_members(
  group_id INTEGER NOT NULL REFERENCES ldap_groups(id) ON DELETE CASCADE,
  pos INTEGER NOT NULL,
  name TEXT NOT NULL,
  fold TEXT NOT NULL,
  PRIMARY KEY(group_id, pos)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS ldap_group_members_by_fold ON ldap_group_members(fold, group_id);

CREATE TABLE IF NOT EXISTS domain_users(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  fold TEXT NOT NULL UNIQUE,
  uid INTEGER NOT NULL UNIQUE,
  real_name TEXT);

-- `name` is the full name (CORP\staff); `domain` and `ou` may be ''. Each
-- searched attribute has its fold beside it (NULL where it is absent).
CREATE TABLE IF NOT EXISTS domain_groups(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  fold TEXT NOT NULL UNIQUE,
  gid INTEGER NOT NULL UNIQUE,
  domain TEXT NOT NULL DEFAULT '',
  domain_fold TEXT NOT NULL DEFAULT '',
  ou TEXT NOT NULL DEFAULT '',
  ou_fold TEXT NOT NULL DEFAULT '',
  description TEXT,
  fullname TEXT,
  email TEXT,
  managedby TEXT,
  description_fold TEXT,
  fullname_fold TEXT,
  email_fold TEXT,
  managedby_fold TEXT);
CREATE INDEX IF NOT EXISTS domain_groups_by_domain ON domain_groups(domain_fold, fold);
CREATE INDEX IF NOT EXISTS domain_groups_by_ou ON domain_groups(ou_fold, fold);

CREATE TABLE IF NOT EXISTS domain_group_members(
  group_id INTEGER NOT NULL REFERENCES domain_groups(id) ON DELETE CASCADE,
  pos INTEGER NOT NULL,
  name TEXT NOT NULL,
  fold TEXT NOT NULL,
  PRIMARY KEY(group_id, pos)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS domain_group_members_by_fold ON domain_group_members(fold, group_id);

-- The domain's extra administrators; kind is 'group' or 'user'.
CREATE TABLE IF NOT EXISTS domain_admins(
  kind TEXT NOT NULL CHECK (kind IN ('group', 'user')),
  pos INTEGER NOT NULL,
  name TEXT NOT NULL,
  fold TEXT NOT NULL,
  PRIMARY KEY(kind, pos)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS domain_admins_by_fold ON domain_admins(fold, kind);

-- time_ms: UTC milliseconds since 1970, NULL for events from before times
-- were kept; caller: the name of the token the request came with, '' when
-- unknown.
CREATE TABLE IF NOT EXISTS events(
  id INTEGER PRIMARY KEY,
  time_ms INTEGER,
  caller TEXT NOT NULL DEFAULT '',
  facility INTEGER NOT NULL,
  level INTEGER NOT NULL,
  event INTEGER NOT NULL,
  t1 TEXT NOT NULL, t2 TEXT NOT NULL, t3 TEXT NOT NULL, t4 TEXT NOT NULL);

CREATE TABLE IF NOT EXISTS reloads(
  id INTEGER PRIMARY KEY,
  type INTEGER NOT NULL);

-- The last export of groups for NSS (one row, its report as JSON). Not
-- content: import and export leave it alone.
CREATE TABLE IF NOT EXISTS nss_status(
  id INTEGER PRIMARY KEY CHECK (id = 1),
  report TEXT NOT NULL);

-- Library functions made to fail (name -> library error number), at once
-- (after -1) or once an enumeration has delivered `after` results.
CREATE TABLE IF NOT EXISTS failures(
  name TEXT PRIMARY KEY,
  number INTEGER NOT NULL,
  after INTEGER NOT NULL DEFAULT -1);

-- The directory refresh's outcome: one row. Times are Unix milliseconds.
CREATE TABLE IF NOT EXISTS ldap_refresh(
  id INTEGER PRIMARY KEY CHECK (id = 1),
  last_success_ms INTEGER,
  last_attempt_ms INTEGER,
  last_error TEXT);

-- Row counts (store/RowCounts.h): a trigger per insert and delete keeps
-- each in the writing transaction, whoever writes.
CREATE TABLE IF NOT EXISTS row_counts(
  name TEXT PRIMARY KEY,
  n INTEGER NOT NULL);
INSERT OR IGNORE INTO row_counts(name, n) VALUES
  ('groups', 0), ('domain_groups', 0), ('ldap_groups', 0), ('users', 0), ('domain_users', 0), ('ldap_users', 0);
CREATE TRIGGER IF NOT EXISTS groups_counted_in AFTER INSERT ON groups
  BEGIN UPDATE row_counts SET n = n + 1 WHERE name = 'groups'; END;
CREATE TRIGGER IF NOT EXISTS groups_counted_out AFTER DELETE ON groups
  BEGIN UPDATE row_counts SET n = n - 1 WHERE name = 'groups'; END;
CREATE TRIGGER IF NOT EXISTS domain_groups_counted_in AFTER INSERT ON domain_groups
  BEGIN UPDATE row_counts SET n = n + 1 WHERE name = 'domain_groups'; END;
CREATE TRIGGER IF NOT EXISTS domain_groups_counted_out AFTER DELETE ON domain_groups
  BEGIN UPDATE row_counts SET n = n - 1 WHERE name = 'domain_groups'; END;
CREATE TRIGGER IF NOT EXISTS ldap_groups_counted_in AFTER INSERT ON ldap_groups
  BEGIN UPDATE row_counts SET n = n + 1 WHERE name = 'ldap_groups'; END;
CREATE TRIGGER IF NOT EXISTS ldap_groups_counted_out AFTER DELETE ON ldap_groups
  BEGIN UPDATE row_counts SET n = n - 1 WHERE name = 'ldap_groups'; END;
CREATE TRIGGER IF NOT EXISTS users_counted_in AFTER INSERT ON users
  BEGIN UPDATE row_counts SET n = n + 1 WHERE name = 'users'; END;
CREATE TRIGGER IF NOT EXISTS users_counted_out AFTER DELETE ON users
  BEGIN UPDATE row_counts SET n = n - 1 WHERE name = 'users'; END;
CREATE TRIGGER IF NOT EXISTS domain_users_counted_in AFTER INSERT ON domain_users
  BEGIN UPDATE row_counts SET n = n + 1 WHERE name = 'domain_users'; END;
CREATE TRIGGER IF NOT EXISTS domain_users_counted_out AFTER DELETE ON domain_users
  BEGIN UPDATE row_counts SET n = n - 1 WHERE name = 'domain_users'; END;
CREATE TRIGGER IF NOT EXISTS ldap_users_counted_in AFTER INSERT ON ldap_users
  BEGIN UPDATE row_counts SET n = n + 1 WHERE name = 'ldap_users'; END;
CREATE TRIGGER IF NOT EXISTS ldap_users_counted_out AFTER DELETE ON ldap_users
  BEGIN UPDATE row_counts SET n = n - 1 WHERE name = 'ldap_users'; END;
)sql";

}  // namespace

// The version is kept as text and parsed by atoi, so a missing row and a value that is not a
// number both come out as 0, a version no step starts from. The meta table itself must exist, or
// the statement cannot be prepared; IsCurrent looks for it first for that reason.
Status ReadSchemaVersion(Session* db, int* version) {
  Stmt s;
  KOVA_TRY(Prepare(db, "SELECT value FROM meta WHERE key = 'schema_version'", &s));
  bool row = false;
  KOVA_TRY(Step(s.get(), &row));
  *version = row ? std::atoi(ColumnText(s.get(), 0).c_str()) : 0;
  return Status::Ok();
}

// The list ends with nullptr, so walk it until that rather than by a count. A table stands before
// those that reference it (groups before group_members): fill in this order and clear in reverse.
// meta, row_counts, nss_status and ldap_refresh are left out on purpose of the list's use: the
// first two describe the store itself, the others report on past runs.
const char* const kDataTables[] = {
    "config", "state", "users", "groups", "group_members", "ldap_users", "ldap_groups",
    "ldap_group_members", "domain_users", "domain_groups", "domain_group_members",
    "domain_admins", "events", "reloads", "failures", nullptr};


namespace {

// Version 1 numbered member rows 0, 1, 2, ...: spread them apart, in their
// order, and count the rows of the counted tables.
Status FromVersion1(Session* db) {
  // The new positions are worked out in a side table because (group_id, pos) is the primary key:
  // changing pos in place could land on a number another row still holds. With a gap of 2, for
  // example, the row at 1 would move to 2 while the old row 2 is there.
  KOVA_TRY(ExecSql(db,
                   "CREATE TEMP TABLE spread(group_id INTEGER, pos INTEGER, name TEXT, fold TEXT)"));
  Stmt s;
  // row_number() starts at 1 in each group, so taking 1 away puts the first member at 0 and the
  // next ones at one gap, two gaps and so on. Only the order of the old positions matters: 0, 3, 7
  // gives the same result as 0, 1, 2.
  KOVA_TRY(Prepare(db,
                   "INSERT INTO temp.spread SELECT group_id,"
                   " (row_number() OVER (PARTITION BY group_id ORDER BY pos) - 1) * ?1,"
                   " name, fold FROM group_members",
                   &s));
  BindInt(s.get(), 1, kMemberPositionGap);
  KOVA_TRY(Exec(s.get()));
  // Lets go of the statement before the tables it names are emptied and dropped, since SQLite may
  // refuse to drop a table while a statement is still active.
  s.reset();
  // The old rows go first so that the new positions cannot clash with them. Between the two
  // statements the members exist only in the temporary table; the upgrade's transaction is what
  // keeps a failure here from losing them.
  KOVA_TRY(ExecSql(db,
                   "DELETE FROM group_members;"
                   "INSERT INTO group_members(group_id, pos, name, fold)"
                   " SELECT group_id, pos, name, fold FROM temp.spread;"
                   "DROP TABLE temp.spread"));
  // The CREATE script has just seeded the counts with 0, and its triggers see only later inserts
  // and deletes. Without a recount a store that already held 3 users would go on reporting 0.
  return RecountRows(db);
}

// Version 2 kept no time or caller with an event; its events get none. A
// store whose events have the columns already is left as it is.
Status FromVersion2(Session* db) {
  Stmt s;
  KOVA_TRY(Prepare(db, "SELECT 1 FROM pragma_table_info('events') WHERE name = 'time_ms'", &s));
  bool present = false;
  KOVA_TRY(Step(s.get(), &present));
  // The query may have stopped on a row and still be open; it is closed before ALTER TABLE changes
  // the table it describes.
  s.reset();
  if (present) return Status::Ok();
  // SQLite adds a NOT NULL column only with a default that is not NULL. Events already stored read
  // back with time_ms NULL and caller ''.
  return ExecSql(db,
                 "ALTER TABLE events ADD COLUMN time_ms INTEGER;"
                 "ALTER TABLE events ADD COLUMN caller TEXT NOT NULL DEFAULT ''");
}

Status HasColumn(Session* db, const char* table, const char* column, bool* has) {
  Stmt s;
  KOVA_TRY(Prepare(db, "SELECT 1 FROM pragma_table_info(?) WHERE name = ?", &s));
  BindText(s.get(), 1, table);
  BindText(s.get(), 2, column);
  return Step(s.get(), has);
}

// Version 3 kept no entryUUID in the directory cache (its new tables come
// from the CREATE ... IF NOT EXISTS above).
Status FromVersion3(Session* db) {
  static const struct {
    const char* table;
    const char* add;
  } kAdds[] = {{"ldap_users", "ALTER TABLE ldap_users ADD COLUMN uuid TEXT"},
               {"ldap_groups", "ALTER TABLE ldap_groups ADD COLUMN uuid TEXT"}};
  // Each table is checked by itself, so a store where only one of them has the column gets just
  // the other. ALTER TABLE would fail on a column that is already there. Rows already cached keep
  // a NULL uuid.
  for (const auto& a : kAdds) {
    bool has = false;
    KOVA_TRY(HasColumn(db, a.table, "uuid", &has));
    if (!has) KOVA_TRY(ExecSql(db, a.add));
  }
  return Status::Ok();
}

// Version 4 made functions fail only at once: its failures get "after" -1.
Status FromVersion4(Session* db) {
  // On a store that never had a failures table, the CREATE script has made it with this column
  // already, so there is nothing to add.
  bool has = false;
  KOVA_TRY(HasColumn(db, "failures", "after", &has));
  if (has) return Status::Ok();
  return ExecSql(db, "ALTER TABLE failures ADD COLUMN after INTEGER NOT NULL DEFAULT -1");
}

// Version 5 folded the directory's attributes in SQL: they get their fold
// columns, filled by the library's fold.
Status FromVersion5(Session* db) {
  static const struct {
    const char* column;
    const char* add;
  } kAdds[] = {
      {"description_fold", "ALTER TABLE domain_groups ADD COLUMN description_fold TEXT"},
      {"fullname_fold", "ALTER TABLE domain_groups ADD COLUMN fullname_fold TEXT"},
      {"email_fold", "ALTER TABLE domain_groups ADD COLUMN email_fold TEXT"},
      {"managedby_fold", "ALTER TABLE domain_groups ADD COLUMN managedby_fold TEXT"}};
  for (const auto& a : kAdds) {
    bool has = false;
    KOVA_TRY(HasColumn(db, "domain_groups", a.column, &has));
    if (!has) KOVA_TRY(ExecSql(db, a.add));
  }
  // Runs even when no column was added: a column being there does not show that its folds were
  // filled in.
  return FoldDirectoryAttributes(db);
}

// Upgrades from each older version to the next, in order: one line per
// version.
constexpr Migration kMigrations[] = {
    {1, FromVersion1}, {2, FromVersion2}, {3, FromVersion3}, {4, FromVersion4},
    {5, FromVersion5}};

}  // namespace

// Shared by UpgradeSchema and EnsureSchema. The file and line in the Status are those of this
// function, not of the caller.
Status UnknownSchemaVersion() {
  return KOVA_FAIL(KLIB_ERR_STORE, "store has an unknown schema version");
}

// The steps must be listed in ascending order, as the list is walked once. From version 3, the
// steps for 1 and 2 are passed over, then 3, 4 and 5 run and the version reaches 6. A missing step
// leaves the version short of kSchemaVersion, and a newer store never enters the loop; both end in
// the refusal.
Status UpgradeSchema(Session* db, const Migration* steps, size_t count) {
  Transaction tx;
  KOVA_TRY(tx.Begin(db));
  int version = 0;
  KOVA_TRY(ReadSchemaVersion(db, &version));
  if (version == kSchemaVersion) return Status::Ok();  // upgraded meanwhile
  for (size_t i = 0; i < count && version < kSchemaVersion; ++i) {
    if (steps[i].from != version) continue;
    KOVA_TRY(steps[i].run(db));
    version = steps[i].from + 1;
  }
  // Comes before the version is written and before the commit, so the changes of the steps that
  // did run are not kept.
  if (version != kSchemaVersion) return UnknownSchemaVersion();
  Stmt s;
  // A plain UPDATE is enough: a store without this row reads as version 0 and, with no step from
  // 0, has been refused above.
  KOVA_TRY(Prepare(db, "UPDATE meta SET value = ? WHERE key = 'schema_version'", &s));
  BindText(s.get(), 1, std::to_string(version));
  KOVA_TRY(Exec(s.get()));
  s.reset();
  return tx.Commit();
}

namespace {

// A store already at this version is opened with reads alone: a write here
// would wait for any writer holding the store (a long import) and, past the
// busy limit, fail the open of a plain read.
Status IsCurrent(Session* db, bool* current) {
  *current = false;
  Stmt s;
  // A new, empty store has no meta table, and reading the version from it would fail instead of
  // giving 0. Such a store is simply reported as not current.
  KOVA_TRY(Prepare(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'meta'", &s));
  bool has_meta = false;
  KOVA_TRY(Step(s.get(), &has_meta));
  if (!has_meta) return Status::Ok();
  int version = 0;
  KOVA_TRY(ReadSchemaVersion(db, &version));
  *current = version == kSchemaVersion;
  return Status::Ok();
}

}  // namespace

// A new store gets the script and version 6 and is done. A version 3 store gets the missing
// tables, keeps its 3 and goes through UpgradeSchema.
Status EnsureSchema(Session* db) {
  bool current = false;
  KOVA_TRY(IsCurrent(db, &current));
  if (current) return Status::Ok();
  // IF NOT EXISTS leaves an existing table in its old shape, so a column added to the script also
  // needs a step. An index on such a column cannot go in the script alone: on an old store it
  // would be created before the step adds the column.
  KOVA_TRY(ExecSql(db, kSchema));
  Stmt s;
  // OR IGNORE keeps the version an older store already has. Overwriting it would mark the store as
  // current and its upgrade would never run.
  KOVA_TRY(Prepare(db, "INSERT OR IGNORE INTO meta(key, value) VALUES('schema_version', ?)", &s));
  BindText(s.get(), 1, std::to_string(kSchemaVersion));
  KOVA_TRY(Exec(s.get()));
  s.reset();
  int version = 0;
  KOVA_TRY(ReadSchemaVersion(db, &version));
  // A version of 0 or one above kSchemaVersion skips the upgrade and is refused below.
  if (version >= 1 && version < kSchemaVersion) {
    KOVA_TRY(UpgradeSchema(db, kMigrations));
    // Read again from the store, since the upgrade may have been done by another connection in the
    // meantime.
    KOVA_TRY(ReadSchemaVersion(db, &version));
  }
  if (version != kSchemaVersion) return UnknownSchemaVersion();
  return Status::Ok();
}

}  // namespace kova::accounts
