// Stores made by an older version of the library are brought up to date
// when opened, keeping their content, once however many open them at once;
// a failed upgrade leaves the store as it was; a store of a newer version is
// refused. The version-5 cases run on either engine.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <thread>
#include <vector>

#include "PgDatabase.h"
#include "StoreView.h"
#include "TempStore.h"
#include "kova/accounts/Setup.h"
#include "kova/wins.h"
#include "names/Fold.h"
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

// Version 5 kept no folds of the directory's attributes: on PostgreSQL the
// server folded them with lower case, through a function of its own. Two
// rows to look at, and enough others that the upgrade writes its folds in
// batches and a remainder.
constexpr int kDirectoryRows = 250;
std::string Directory() {
  std::string groups =
      R"({"name": "CORP\\roads", "gid": 300001, "domain": "CORP", "description": "Straße",)"
      R"( "fullname": "ΟΔΟΣ", "email": "ﬁnance@corp.example", "members": []},)"
      R"({"name": "CORP\\streets", "gid": 300002, "domain": "CORP", "description": "STRASSE",)"
      R"( "managedby": "CORP\\It", "members": []})";
  for (int i = 2; i < kDirectoryRows; ++i)
    groups += R"(, {"name": "CORP\\g)" + std::to_string(i) + R"(", "gid": )" +
              std::to_string(400000 + i) + R"(, "description": "Ärger )" + std::to_string(i) +
              R"(", "members": []})";
  return R"({"groups": [{"name": "administrators", "gid": 0, "members": []}],)"
         R"( "domain": {"joined": true, "groups": [)" + groups + "]}}";
}

constexpr const char* kFoldColumns[] = {"description_fold", "fullname_fold", "email_fold",
                                        "managedby_fold"};

int64_t ColumnCount(StoreView& view, const char* column) {
  return view.Number(view.embedded()
                         ? "SELECT count(*) FROM pragma_table_info('domain_groups')"
                           " WHERE name = $1"
                         : "SELECT count(*) FROM information_schema.columns"
                           " WHERE table_schema = current_schema()"
                           " AND table_name = 'domain_groups' AND column_name = $1",
                     {column});
}

std::string Version(StoreView& view) {
  return view.Text("SELECT value FROM meta WHERE key = 'schema_version'");
}

// Takes the store back to version 5; `keep` fold columns stay, as a
// half-done earlier attempt would have left them.
void MakeVersion5(StoreView& view, size_t keep = 0) {
  std::string sql = "UPDATE meta SET value = '5' WHERE key = 'schema_version';";
  for (size_t i = keep; i < std::size(kFoldColumns); ++i)
    sql += std::string("ALTER TABLE domain_groups DROP COLUMN ") + kFoldColumns[i] + ";";
  if (!view.embedded())
    sql += "CREATE FUNCTION kova_fold(t TEXT) RETURNS TEXT LANGUAGE sql IMMUTABLE"
           " AS 'SELECT lower(t COLLATE \"und-x-icu\") COLLATE \"C\"';";
  ASSERT_EQ(view.Exec(sql), "");
  ASSERT_EQ(ColumnCount(view, kFoldColumns[std::size(kFoldColumns) - 1]), 0);
}

// The directory's rows as "name|description_fold|...|" lines.
std::string FoldRows(StoreView& view) {
  return view.Dump("SELECT name, description_fold, fullname_fold, email_fold, managedby_fold"
                   " FROM domain_groups WHERE gid < 400000 ORDER BY gid");
}

int DescriptionMatches(const char* substr) {
  KOVA_WINS_ENUM_OPT* opt = nullptr;
  if (KOVAWinsDomainEnumOptAlloc(&opt) != 0) return -2;
  KOVAWinsDomainEnumOptAddSearchFields(opt, "Description");
  KOVAWinsDomainEnumOptSetSearchSubString(opt, substr);
  const int n = KOVAWinsDomainCoreFullDbEnum(
      opt, [](void*, int, const char**, const char**) { return 0; }, nullptr);
  KOVAWinsDomainEnumOptFree(opt);
  return n;
}

TEST(SchemaUpgrade, AVersion5StoreGetsTheFoldsOfItsDirectory) {
  using kova::accounts::Fold;
  TempStore store(Directory());
  StoreView view(store.store_path());
  MakeVersion5(view);
  store.UseInProcess();
  EXPECT_EQ(DescriptionMatches("strasse"), 2);
  EXPECT_EQ(Version(view), std::to_string(kova::accounts::kSchemaVersion));
  // Written by the library's fold; an absent attribute has none.
  EXPECT_EQ(FoldRows(view), "CORP\\roads|" + Fold("Straße") + "|" + Fold("ΟΔΟΣ") + "|" +
                                Fold("ﬁnance@corp.example") + "|<null>|\n" +
                                "CORP\\streets|strasse|<null>|<null>|corp\\it|\n");
  // Every other row too, the last batch's and the remainder's alike.
  EXPECT_EQ(view.Number("SELECT count(*) FROM domain_groups WHERE gid >= 400000"
                        " AND description_fold = 'ärger ' || CAST(gid - 400000 AS TEXT)"),
            kDirectoryRows - 2);
  if (!view.embedded()) {
    EXPECT_EQ(view.Number("SELECT count(*) FROM pg_catalog.pg_proc WHERE proname = 'kova_fold'"),
              0);
  }
  // Export writes the attributes, never their folds.
  const Json::Value exported = store.Export()["domain"]["groups"][0];
  EXPECT_EQ(exported["description"], "Straße");
  EXPECT_FALSE(exported.isMember("description_fold"));
}

// A step that fails leaves the store at version 5 with nothing of the
// upgrade; the next open upgrades it, over what an earlier attempt left.
TEST(SchemaUpgrade, AFailedUpgradeWritesNothingAndTheNextOpenFinishesIt) {
  TempStore store(Directory());
  StoreView view(store.store_path());
  MakeVersion5(view, 1);
  const char* refuse =
      view.embedded()
          ? "CREATE TRIGGER refuse BEFORE UPDATE ON domain_groups"
            " BEGIN SELECT RAISE(ABORT, 'refused'); END"
          : "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql"
            " AS $$BEGIN RAISE EXCEPTION 'refused'; END$$;"
            "CREATE TRIGGER refuse BEFORE UPDATE ON domain_groups"
            " FOR EACH ROW EXECUTE FUNCTION refuse()";
  ASSERT_EQ(view.Exec(refuse), "");
  std::string error;
  EXPECT_NE(kova::accounts::Setup(store.store_path(), store.root(), &error), 0);
  EXPECT_EQ(Version(view), "5");
  for (const char* column : kFoldColumns)
    EXPECT_EQ(ColumnCount(view, column), column == kFoldColumns[0] ? 1 : 0) << column;

  ASSERT_EQ(view.Exec(view.embedded() ? "DROP TRIGGER refuse" : "DROP FUNCTION refuse() CASCADE"),
            "");
  store.UseInProcess();
  EXPECT_EQ(DescriptionMatches("STRASSE"), 2);
  EXPECT_EQ(Version(view), std::to_string(kova::accounts::kSchemaVersion));
  for (const char* column : kFoldColumns) EXPECT_EQ(ColumnCount(view, column), 1) << column;

  // A version later than this library knows is refused, and left alone.
  const std::string later = std::to_string(kova::accounts::kSchemaVersion + 1);
  ASSERT_EQ(view.Exec("UPDATE meta SET value = '" + later + "' WHERE key = 'schema_version'"), "");
  error.clear();
  EXPECT_NE(kova::accounts::Setup(store.store_path(), store.root(), &error), 0);
  EXPECT_NE(error.find("unknown schema version"), std::string::npos) << error;
  EXPECT_EQ(Version(view), later);
}

// Several hosts opening a version-5 store at once: one upgrades it, the
// others find it upgraded under the writers' lock.
TEST(SchemaUpgrade, ConcurrentOpenersUpgradeOnce) {
  TempStore store(Directory());
  StoreView view(store.store_path());
  MakeVersion5(view);
  // Every fold written by an upgrade leaves a row here.
  ASSERT_EQ(view.Exec(view.embedded()
                          ? "CREATE TABLE fold_writes(id INTEGER);"
                            "CREATE TRIGGER fold_written AFTER UPDATE ON domain_groups"
                            " BEGIN INSERT INTO fold_writes VALUES (new.id); END"
                          : "CREATE TABLE fold_writes(id BIGINT);"
                            "CREATE FUNCTION fold_written() RETURNS trigger LANGUAGE plpgsql"
                            " AS $$BEGIN INSERT INTO fold_writes VALUES (NEW.id); RETURN NULL;"
                            " END$$;"
                            "CREATE TRIGGER fold_written AFTER UPDATE ON domain_groups"
                            " FOR EACH ROW EXECUTE FUNCTION fold_written()"),
            "");
  constexpr int kOpeners = 6;
  std::vector<CliResult> results(kOpeners);
  std::vector<std::thread> openers;
  for (int i = 0; i < kOpeners; ++i)
    openers.emplace_back([&, i] {
      results[i] = RunCli({"--store", store.store_path(), "--root", store.root(), "export"});
    });
  for (std::thread& t : openers) t.join();
  for (const CliResult& r : results) EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(view.Number("SELECT count(*) FROM fold_writes"), kDirectoryRows);  // once per row
  EXPECT_EQ(Version(view), std::to_string(kova::accounts::kSchemaVersion));
}

}  // namespace
}  // namespace kova::test
