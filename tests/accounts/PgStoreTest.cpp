// What only a PostgreSQL store has: its address (no password in it), its
// own database (refused when it holds other tables), a connection that can
// drop (the call fails with 0x0300 and the next one connects again), and
// the tools that stay with the SQLite file (backup and restore).
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "PgDatabase.h"
#include "StoreView.h"
#include "TempDir.h"
#include "TempStore.h"
#include "kova/account.h"
#include "kova/accounts/Setup.h"
#include "kova/klib_error.h"
#include "kova/service.h"
#include "store/Db.h"
#include "store/Schema.h"

namespace kova::test {
namespace {

TEST(PgStore, AnAddressCarryingAPasswordIsRefused) {
  TempDir dir;
  const struct {
    const char* uri;
    bool refused;
  } cases[] = {
      {"postgresql://kova:secret@localhost/accounts", true},
      {"postgresql:///accounts?host=/tmp&password=secret", true},
      {"postgres://kova:secret@localhost/accounts", true},
      {"postgresql://kova@localhost:1/accounts?passfile=/nonexistent", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    std::string error;
    const int rc = kova::accounts::Setup(c.uri, dir.Join("root"), &error);
    EXPECT_NE(rc, 0);  // nothing listens there either way
    EXPECT_EQ(rc == KLIB_ERR_PARAM && error.find("password") != std::string::npos, c.refused)
        << error;
    // Never echoed back: the message names where a password belongs.
    EXPECT_EQ(error.find("secret"), std::string::npos) << error;
    CliResult r = RunCli({"--store", c.uri, "--root", dir.Join("root"), "export"});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.err.find("secret"), std::string::npos) << r.err;
  }
}

class OnServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (PgCluster().empty()) GTEST_SKIP() << "needs the test cluster (KOVA_TEST_PG)";
  }
};

TEST_F(OnServer, InitRefusesADatabaseHoldingOtherTables) {
  PgDatabase db;
  ASSERT_EQ(StoreView(db.uri()).Exec("CREATE TABLE invoices(id INTEGER)"), "");
  TempDir dir;
  CliResult r = RunCli({"--store", db.uri(), "--root", dir.Join("root"), "init"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("holds other tables"), std::string::npos) << r.err;
  // Nothing of the store was made there.
  EXPECT_EQ(StoreView(db.uri()).Number("SELECT count(*) FROM pg_catalog.pg_tables"
                                       " WHERE schemaname = current_schema()"),
            1);

  // An empty database gets the tables and the version an SQLite store has.
  PgDatabase empty;
  r = RunCli({"--store", empty.uri(), "--root", dir.Join("root"), "init"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(StoreView(empty.uri()).Text("SELECT value FROM meta WHERE key = 'schema_version'"),
            std::to_string(kova::accounts::kSchemaVersion));
}

// The server ends every other session of the store's database, and they
// are gone when this returns.
void DropOtherSessions(StoreView* view) {
  constexpr const char* kOthers =
      " FROM pg_stat_activity WHERE datname = current_database() AND pid <> pg_backend_pid()";
  ASSERT_GE(view->Number(std::string("SELECT count(pg_terminate_backend(pid))") + kOthers), 1);
  for (int i = 0; i < 1000 && view->Number(std::string("SELECT count(*)") + kOthers) > 0; ++i)
    usleep(10 * 1000);
}

TEST_F(OnServer, ADroppedConnectionFailsTheCallAndTheNextConnectsAgain) {
  TempStore store(kInitFixture);
  store.UseInProcess();
  StoreView view(store.store_path());
  {
    // Dropped inside a write: the write fails as a store error, and nothing
    // of it stays.
    kova::accounts::Session* db = nullptr;
    ASSERT_TRUE(kova::accounts::Connection(&db).ok());
    kova::accounts::Transaction tx;
    ASSERT_TRUE(tx.Begin(db).ok());
    ASSERT_TRUE(kova::accounts::ExecSql(db, "DELETE FROM group_members").ok());
    DropOtherSessions(&view);
    kova::accounts::Status s = tx.Commit();
    EXPECT_EQ(s.number(), KLIB_ERR_STORE) << s.message();
    EXPECT_TRUE(db->Broken());
  }
  EXPECT_EQ(view.Number("SELECT count(*) FROM group_members"), 1);
  // The next call connects again.
  EXPECT_EQ(KOVAGroupTotalNum(AUTH_TYPE_LOCAL), 3);
  DropOtherSessions(&view);
  EXPECT_EQ(KOVAGroupTotalNum(AUTH_TYPE_LOCAL), 3);
  // Writes go through again too.
  ASSERT_EQ(KOVALogSet1(2, 1, 0x11800601, "after", "", "", ""), 0);
  EXPECT_EQ(view.Number("SELECT count(*) FROM events"), 1);
}

// The change stamp moves with every committed write, whoever makes it, and
// with none that rolls back or only reads. A store made before it had one
// gets it on open, its version unchanged.
TEST_F(OnServer, TheChangeStampMovesWithEveryCommittedWrite) {
  TempStore store(kInitFixture);
  StoreView view(store.store_path());
  ASSERT_EQ(view.Exec("DROP FUNCTION kova_stamp() CASCADE; DROP TABLE store_stamp;"
                      " DROP SEQUENCE store_stamp_values"),
            "");
  store.UseInProcess();
  EXPECT_EQ(KOVAGroupTotalNum(AUTH_TYPE_LOCAL), 3);
  EXPECT_EQ(view.Text("SELECT value FROM meta WHERE key = 'schema_version'"),
            std::to_string(kova::accounts::kSchemaVersion));
  // Every table but the stamp and the row counts, which move only with
  // another table.
  EXPECT_EQ(view.Number("SELECT count(*) FROM pg_catalog.pg_trigger WHERE tgname LIKE '%\\_stamped'"),
            view.Number("SELECT count(*) - 2 FROM pg_catalog.pg_tables"
                        " WHERE schemaname = current_schema()"));
  const struct {
    const char* what;
    const char* sql;
    bool moves;
  } cases[] = {
      {"a read", "SELECT count(*) FROM groups", false},
      {"a rolled-back write", "BEGIN; DELETE FROM group_members; ROLLBACK", false},
      {"a write", "DELETE FROM group_members", true},
      {"a write of no row", "DELETE FROM group_members", true},
      {"a write in a transaction", "BEGIN; INSERT INTO reloads(type) VALUES (8); COMMIT", true},
      {"a truncation", "TRUNCATE events", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t before = view.Number("SELECT n FROM store_stamp");
    ASSERT_EQ(view.Exec(c.sql), "");
    EXPECT_EQ(view.Number("SELECT n FROM store_stamp") != before, c.moves);
  }
  // The library's own writes move it too.
  const int64_t before = view.Number("SELECT n FROM store_stamp");
  ASSERT_EQ(KOVALogSet1(2, 1, 0x11800601, "x", "", "", ""), 0);
  EXPECT_NE(view.Number("SELECT n FROM store_stamp"), before);
}

// A store whose count function counts always (as made before an import
// could switch it off for its own transaction) gets the switchable one on
// open; the counts stay right through an import after it.
TEST_F(OnServer, ACountFunctionThatCannotPauseIsReplacedOnOpen) {
  TempStore store(kInitFixture);
  StoreView view(store.store_path());
  ASSERT_EQ(view.Exec("CREATE OR REPLACE FUNCTION kova_count_row() RETURNS trigger"
                      " LANGUAGE plpgsql AS $$ BEGIN"
                      " UPDATE row_counts SET n = n + CASE WHEN TG_OP = 'INSERT' THEN 1 ELSE -1 END"
                      " WHERE name = TG_TABLE_NAME; RETURN NULL; END $$"),
            "");
  store.UseInProcess();
  EXPECT_EQ(KOVAGroupTotalNum(AUTH_TYPE_LOCAL), 3);
  EXPECT_NE(view.Text("SELECT prosrc FROM pg_catalog.pg_proc WHERE proname = 'kova_count_row'")
                .find("kova.uncounted"),
            std::string::npos);
  store.Import(R"({"groups": [{"name": "a", "gid": 1}, {"name": "b", "gid": 2}],
                   "users": [{"name": "u", "uid": 1}]})");
  EXPECT_EQ(KOVAGroupTotalNum(AUTH_TYPE_LOCAL), 2);
  EXPECT_EQ(WrongRowCounts(view), "");
}

TEST_F(OnServer, BackupAndRestorePointToTheServersTools) {
  TempStore store(kInitFixture);
  TempDir dir;
  for (const char* command : {"backup", "restore"}) {
    SCOPED_TRACE(command);
    CliResult r = RunCli({"--store", store.store_path(), "--root", store.root(), command,
                          dir.Join("copy.db")});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("pg_dump"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace kova::test
