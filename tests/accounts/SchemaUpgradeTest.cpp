// Stores made by an older version of the library are brought up to date
// when opened, keeping their content; a store of a newer version is refused.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "TempStore.h"
#include "kova/accounts/Setup.h"
#include "store/Schema.h"

namespace kova::test {
namespace {

// The directory cache tables as the first version made them.
constexpr const char* kVersionOne = R"sql(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
INSERT INTO meta VALUES('schema_version', '1');
CREATE TABLE config(key TEXT PRIMARY KEY, value TEXT NOT NULL);
INSERT INTO config VALUES('maxgroups', '17');
CREATE TABLE ldap_users(id INTEGER PRIMARY KEY, name TEXT NOT NULL, fold TEXT NOT NULL UNIQUE,
                        uid INTEGER NOT NULL UNIQUE);
CREATE TABLE ldap_groups(id INTEGER PRIMARY KEY, name TEXT NOT NULL, fold TEXT NOT NULL UNIQUE,
                         gid INTEGER NOT NULL UNIQUE, description TEXT NOT NULL DEFAULT '');
INSERT INTO ldap_groups VALUES(7, 'dev@example.com', 'dev@example.com', 5000, 'Developers');
)sql";

std::vector<std::string> Column(const std::string& path, const char* sql) {
  std::vector<std::string> out;
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK)
    while (sqlite3_step(s) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(s, 0);
      out.push_back(t ? reinterpret_cast<const char*>(t) : "NULL");
    }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return out;
}

bool Make(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
            sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

TEST(SchemaUpgrade, AnOlderStoreGainsTheNewColumnsAndKeepsItsRows) {
  TempDir dir;
  std::string path = dir.Join("old.db");
  ASSERT_TRUE(Make(path, kVersionOne));
  CliResult r = RunCli({"--store", path, "--root", dir.Join("root"), "export"});
  ASSERT_EQ(r.status, 0) << r.err;
  Json::Value content = ParseJson(r.out);
  EXPECT_EQ(content["config"]["maxgroups"], "17");
  EXPECT_EQ(content["ldap"]["groups"][0]["name"], "dev@example.com");
  EXPECT_EQ(content["ldap"]["groups"][0]["description"], "Developers");
  EXPECT_EQ(Column(path, "SELECT id || '|' || ifnull(uuid, 'NULL') FROM ldap_groups"),
            std::vector<std::string>{"7|NULL"});
  EXPECT_EQ(Column(path, "SELECT value FROM meta WHERE key = 'schema_version'"),
            std::vector<std::string>{std::to_string(kova::accounts::kSchemaVersion)});
  // Tables new since then are there too.
  EXPECT_EQ(Column(path, "SELECT count(*) FROM ldap_refresh"), std::vector<std::string>{"0"});
}

TEST(SchemaUpgrade, ANewerStoreIsRefused) {
  TempDir dir;
  std::string path = dir.Join("new.db");
  ASSERT_TRUE(Make(path, "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                         "INSERT INTO meta VALUES('schema_version', '99');"));
  CliResult r = RunCli({"--store", path, "--root", dir.Join("root"), "export"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("unknown schema version"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kova::test
