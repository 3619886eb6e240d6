#include "store/Schema.h"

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

CREATE TABLE IF NOT EXISTS ldap_users(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  fold TEXT NOT NULL UNIQUE,
  uid INTEGER NOT NULL UNIQUE);

CREATE TABLE IF NOT EXISTS ldap_groups(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  fold TEXT NOT NULL UNIQUE,
  gid INTEGER NOT NULL UNIQUE,
  description TEXT NOT NULL DEFAULT '');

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

-- The last export of groups for NSS (one row, its report as JSON). Not
-- content: import and export leave it alone.
CREATE TABLE IF NOT EXISTS nss_status(
  id INTEGER PRIMARY KEY CHECK (id = 1),
  report TEXT NOT NULL);

-- Library functions made to fail (name -> library error number).
CREATE TABLE IF NOT EXISTS failures(
  name TEXT PRIMARY KEY,
  number INTEGER NOT NULL);
)sql";

}  // namespace

const char* const kDataTables[] = {
    "config", "state", "users", "groups", "group_members", "ldap_users", "ldap_groups",
    "ldap_group_members", "domain_users", "domain_groups", "domain_group_members",
    "domain_admins", "events", "reloads", "failures", nullptr};

Status EnsureSchema(sqlite3* db) {
  KOVA_TRY(ExecSql(db, kSchema));
  Stmt s;
  KOVA_TRY(Prepare(db, "INSERT OR IGNORE INTO meta(key, value) VALUES('schema_version', ?)", &s));
  BindText(s.get(), 1, std::to_string(kSchemaVersion));
  KOVA_TRY(Exec(s.get()));
  KOVA_TRY(Prepare(db, "SELECT value FROM meta WHERE key = 'schema_version'", &s));
  bool row = false;
  KOVA_TRY(Step(s.get(), &row));
  if (!row || ColumnText(s.get(), 0) != std::to_string(kSchemaVersion))
    return KOVA_FAIL(KLIB_ERR_STORE, "store has an unknown schema version");
  return Status::Ok();
}

}  // namespace kova::accounts
