// `backup` and `restore`: a consistent 0600 copy of a live store, taken while
// a host writes; restore refuses what is not a store of this schema and asks
// for --force over a store in use (init and import alike:
// tests/regress/InitWipesAFilledStoreTest.cpp); each refusal leaves the
// store as it was.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Host.h"
#include "TempStore.h"

namespace kova::test {
namespace {

// Runs the command line tool against SQLite store files and checks the files it leaves behind. One
// test makes a backup while a thread creates groups through a host, then looks for those groups in
// the copy. The other makes a backup, changes the store, tries restores that must be refused, and
// finally restores. IntegrityOf reads a file directly through SQLite, and GroupNames picks the
// names out of an export.
std::string IntegrityOf(const std::string& path) {
  sqlite3* db = nullptr;
  // Stays in place if opening or querying fails, so a comparison with "ok" fails as well.
  std::string result = "cannot open";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
      result = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    // Finalizing comes after the text was copied into result, as it frees the column memory, and
    // before the close, which would be refused with a statement still open. A null statement is a
    // no-op.
    sqlite3_finalize(s);
  }
  // Also needed after a failed open, since SQLite usually hands out a handle even then.
  sqlite3_close(db);
  return result;
}

std::vector<std::string> GroupNames(const Json::Value& content) {
  std::vector<std::string> names;
  for (const Json::Value& g : content["groups"]) names.push_back(g["name"].asString());
  return names;
}

TEST(Backup, TakenWhileAHostWritesHoldsEveryAcknowledgedWrite) {
  if (!PgCluster().empty()) GTEST_SKIP() << "the online backup of an SQLite file";
  TempStore store;
  Host host(store);
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::vector<std::string> acknowledged;
  std::thread writer([&] {
    // The cap of 100 bounds the writer if the backup takes long.
    for (int i = 0; !stop.load() && i < 100; ++i) {
      Json::Value p(Json::objectValue);
      p["name"] = "g" + std::to_string(i);
      // Only a group whose creation was answered with success is recorded; just these must be in
      // the copy.
      if (Succeeded(host.Call("KOVA.Core.Group", "create", p))) {
        std::lock_guard<std::mutex> hold(mutex);
        acknowledged.push_back(p["name"].asString());
      }
    }
  });
  // Waits until five writes are through, so the backup meets a store in use. The lock is dropped
  // on each turn to let the writer in.
  while (true) {
    std::lock_guard<std::mutex> hold(mutex);
    if (acknowledged.size() >= 5) break;
  }
  std::vector<std::string> before;
  {
    std::lock_guard<std::mutex> hold(mutex);
    // Copied before the backup starts. Groups acknowledged while it runs may or may not be in the
    // copy, so they aren't demanded.
    before = acknowledged;
  }
  const std::string copy = store.dir().Join("copy.db");
  CliResult r = RunCli({"--store", store.store_path(), "backup", copy});
  // The writer is stopped and joined before the first ASSERT: an ASSERT returns from the test, and
  // destroying a thread that is still joinable ends the process.
  stop.store(true);
  writer.join();
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(stat((copy + "-wal").c_str(), &st), 0);  // one file
  EXPECT_EQ(IntegrityOf(copy), "ok");
  CliResult exported = RunCli({"--store", copy, "export"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  const std::vector<std::string> names = GroupNames(ParseJson(exported.out));
  for (const std::string& name : before)
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;

  // A backup never overwrites a file.
  r = RunCli({"--store", store.store_path(), "backup", copy});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("exists"), std::string::npos) << r.err;
}

TEST(Restore, GivesBackTheBackedUpContentAndRefusesWhatIsNotAStore) {
  if (!PgCluster().empty()) GTEST_SKIP() << "the online backup of an SQLite file";
  TempStore store(R"json({"users": [{"name": "admin", "uid": 0}],
    "groups": [{"name": "administrators", "gid": 0, "members": ["admin"]},
               {"name": "kept", "gid": 1000}]})json");
  const std::string copy = store.dir().Join("backup.db");
  ASSERT_EQ(RunCli({"--store", store.store_path(), "backup", copy}).status, 0);
  const Json::Value backed_up = store.Export();
  store.Import(R"json({"groups": [{"name": "later", "gid": 7}]})json");
  // The state each refused restore must leave behind; it differs from the backup, so an unwanted
  // restore would show.
  const Json::Value changed = store.Export();

  const std::string not_a_store = store.dir().Join("notes.txt");
  { std::ofstream(not_a_store) << "not a database\n"; }
  // A sound SQLite file with a foreign table, so it can't be turned away merely for not being a
  // database.
  const std::string empty_db = store.dir().Join("empty.db");
  {
    sqlite3* db = nullptr;
    sqlite3_open(empty_db.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The first row fails for want of --force. The others give it, so that only the source file can
  // be the reason; the last one names a directory.
  for (const Case& c : std::vector<Case>{
           {{"restore", copy}, "--force"},
           {{"restore", "--force", not_a_store}, "not an account store"},
           {{"restore", "--force", empty_db}, "not an account store"},
           {{"restore", "--force", store.dir().Join("missing.db")}, "no store file"},
           {{"restore", "--force", store.dir().path()}, "no store file"},
       }) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = {"--store", store.store_path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CliResult r = RunCli(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Compared after every row, so a change is reported with the row that made it.
    EXPECT_EQ(store.Export(), changed);
  }
  CliResult r = RunCli({"--store", store.store_path(), "restore", "--force", copy});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(store.Export(), backed_up);
  EXPECT_EQ(IntegrityOf(store.store_path()), "ok");

  // Into a fresh store no --force is needed.
  TempDir dir;
  // new.db doesn't exist yet, so this restore has to create the store as well.
  r = RunCli({"--store", dir.Join("new.db"), "restore", copy});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(GroupNames(ParseJson(RunCli({"--store", dir.Join("new.db"), "export"}).out)),
            (std::vector<std::string>{"administrators", "kept"}));
}

}  // namespace
}  // namespace kova::test
