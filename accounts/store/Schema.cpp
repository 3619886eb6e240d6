#include "store/Schema.h"

#include <cstdlib>
#include <string>

#include "kova/klib_error.h"
#include "store/Db.h"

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

-- `name` is the full name (CORP\staff); `domain` and `ou` may be ''.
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
  managedby TEXT);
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

CREATE TABLE IF NOT EXISTS events(
  id INTEGER PRIMARY KEY,
  facility INTEGER NOT NULL,
  level INTEGER NOT NULL,
  event INTEGER NOT NULL,
  t1 TEXT NOT NULL, t2 TEXT NOT NULL, t3 TEXT NOT NULL, t4 TEXT NOT NULL);

CREATE TABLE IF NOT EXISTS reloads(
  id INTEGER PRIMARY KEY,
  type INTEGER NOT NULL);

-- Library functions made to fail (name -> library error number).
CREATE TABLE IF NOT EXISTS failures(
  name TEXT PRIMARY KEY,
  number INTEGER NOT NULL);

-- The directory refresh's outcome: one row. Times are Unix milliseconds.
CREATE TABLE IF NOT EXISTS ldap_refresh(
  id INTEGER PRIMARY KEY CHECK (id = 1),
  last_success_ms INTEGER,
  last_attempt_ms INTEGER,
  last_error TEXT);
)sql";

// What takes a store of version i + 1 to version i + 2. Tables that are new
// in a version come from kSchema's CREATE ... IF NOT EXISTS; a step adds what
// that cannot: columns of tables that already exist.
constexpr const char* kMigrations[] = {
    // 1 -> 2: the directory cache keeps each entry's entryUUID.
    "ALTER TABLE ldap_users ADD COLUMN uuid TEXT;"
    "ALTER TABLE ldap_groups ADD COLUMN uuid TEXT;",
};
static_assert(sizeof kMigrations / sizeof kMigrations[0] == kSchemaVersion - 1,
              "one migration per version after the first");

// 0 for a store without tables.
Status ReadVersion(sqlite3* db, int* version) {
  *version = 0;
  Stmt s;
  KOVA_TRY(Prepare(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'meta'", &s));
  bool row = false;
  KOVA_TRY(Step(s.get(), &row));
  if (!row) return Status::Ok();
  KOVA_TRY(Prepare(db, "SELECT value FROM meta WHERE key = 'schema_version'", &s));
  KOVA_TRY(Step(s.get(), &row));
  if (row) *version = std::atoi(ColumnText(s.get(), 0).c_str());
  return Status::Ok();
}

Status WriteVersion(sqlite3* db) {
  Stmt s;
  KOVA_TRY(Prepare(db, "INSERT OR REPLACE INTO meta(key, value) VALUES('schema_version', ?)", &s));
  BindText(s.get(), 1, std::to_string(kSchemaVersion));
  return Exec(s.get());
}

// Lays out a new store, or brings an older one up to date, in one
// transaction; another process opening the same store at the same time waits
// for it and then finds it done.
Status Upgrade(sqlite3* db) {
  Transaction tx;
  KOVA_TRY(tx.Begin(db));
  int version = 0;
  KOVA_TRY(ReadVersion(db, &version));
  if (version == kSchemaVersion) return Status::Ok();
  if (version > kSchemaVersion)
    return KOVA_FAIL(KLIB_ERR_STORE, "store has an unknown schema version");
  // A store without a version has no tables yet (kSchema makes today's
  // layout whole); an older one migrates first, then gains the new tables.
  for (int v = version; v >= 1 && v < kSchemaVersion; ++v)
    KOVA_TRY(ExecSql(db, kMigrations[v - 1]));
  KOVA_TRY(ExecSql(db, kSchema));
  KOVA_TRY(WriteVersion(db));
  return tx.Commit();
}

}  // namespace

const char* const kDataTables[] = {
    "config", "state", "users", "groups", "group_members", "ldap_users", "ldap_groups",
    "ldap_group_members", "domain_users", "domain_groups", "domain_group_members",
    "domain_admins", "events", "reloads", "failures", nullptr};

Status EnsureSchema(sqlite3* db) {
  // The common case reads only: a store of today's version needs nothing.
  int version = 0;
  KOVA_TRY(ReadVersion(db, &version));
  if (version == kSchemaVersion) return Status::Ok();
  if (version > kSchemaVersion)
    return KOVA_FAIL(KLIB_ERR_STORE, "store has an unknown schema version");
  return Upgrade(db);
}

}  // namespace kova::accounts
