/*
 * Gives a test one direct connection to its store, through SQLite or libpq; embedded_, set once in
 * the constructor, picks the engine for the later calls. Query does the row reading, and Text,
 * Number, Lines, Dump and WrongRowCounts shape what it returns. Exec runs plain statements and
 * hands the engine's error back as text, while Query turns one into a test failure. BeginWrite
 * leaves its transaction open on this connection, so the caller has to end it through Exec;
 * WriteLockWait does both.
 */
#include "StoreView.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <time.h>

#include <chrono>
#include <cstdlib>

#include "kova/accounts/Setup.h"
#include "kova/accounts/ServerLocks.h"

namespace kova::test {

namespace {

// How long the view waits for a store another process writes.
constexpr auto kBusyLimit = std::chrono::seconds(10);

// Tries again every millisecond, as the library's writers do, so a wait
// measured here is the wait they see (SQLite's own busy timeout sleeps up
// to 100 ms between tries).
int WaitWhileBusy(void*, int tries) {
  // SQLite passes just the number of tries, so the start of the wait is kept here. Try 0 means a
  // new wait and resets it; being per thread, it is not disturbed by a connection waiting in
  // another thread.
  thread_local std::chrono::steady_clock::time_point since;
  const auto now = std::chrono::steady_clock::now();
  if (tries == 0) since = now;
  // Returning 0 makes SQLite give up, and the blocked call fails with SQLITE_BUSY; a nonzero value
  // makes it try again.
  if (now - since >= kBusyLimit) return 0;
  struct timespec step = {0, 1000 * 1000};
  nanosleep(&step, nullptr);
  return 1;
}

// What every write transaction of the library on a server begins with.
constexpr const char* kPgBeginWrite = "BEGIN; " KOVA_PG_WRITE_LOCK;

}  // namespace

// Owns the connection of whichever engine is in use; the other pointer stays null. A failed open
// or connect usually still yields an object, which carries the error text and has to be freed here
// too.
struct StoreView::Handle {
  sqlite3* lite = nullptr;
  PGconn* pg = nullptr;
  ~Handle() {
    if (lite) sqlite3_close_v2(lite);
    if (pg) PQfinish(pg);
  }
};

StoreView::StoreView(const std::string& store)
    : embedded_(!kova::accounts::IsServerStore(store)), handle_(std::make_unique<Handle>()) {
  if (embedded_) {
    // Read-write: a store left by a killed process may need its WAL
    // recovered, which a reader does on open.
    if (sqlite3_open_v2(store.c_str(), &handle_->lite, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK)
      ADD_FAILURE() << "cannot open " << store << ": " << sqlite3_errmsg(handle_->lite);
    // The handler belongs to this connection. Without it, a locked store would fail a statement at
    // once instead of waiting.
    sqlite3_busy_handler(handle_->lite, WaitWhileBusy, nullptr);
    return;
  }
  handle_->pg = PQconnectdb(store.c_str());
  if (PQstatus(handle_->pg) != CONNECTION_OK)
    ADD_FAILURE() << "cannot connect to " << store << ": " << PQerrorMessage(handle_->pg);
  // libpq prints notices to stderr by default; this keeps them out of the test output but lets
  // warnings through.
  PQclear(PQexec(handle_->pg, "SET client_min_messages = warning"));
}

// Defaulted here and not in the header, because unique_ptr needs the complete Handle to delete it.
StoreView::~StoreView() = default;

std::string StoreView::Exec(const std::string& sql) {
  if (embedded_) {
    char* message = nullptr;
    if (sqlite3_exec(handle_->lite, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK)
      return "";
    std::string error = message ? message : "error";
    sqlite3_free(message);
    return error;
  }
  PGresult* r = PQexec(handle_->pg, sql.c_str());
  const ExecStatusType st = PQresultStatus(r);
  // The message belongs to the result, so it is copied before PQclear frees it.
  std::string error =
      st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK ? "" : PQresultErrorMessage(r);
  PQclear(r);
  return error;
}

std::vector<StoreView::Row> StoreView::Query(const std::string& sql,
                                             const std::vector<std::string>& params) {
  std::vector<Row> rows;
  if (embedded_) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(handle_->lite, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(handle_->lite);
      return rows;
    }
    for (size_t i = 0; i < params.size(); ++i) {
      // SQLite treats "$1" as a name and numbers names by first appearance: in "b = $2 AND a =
      // $1", $2 has index 1. Looking the index up by name gives each value the place PostgreSQL
      // would give it.
      const std::string name = "$" + std::to_string(i + 1);
      sqlite3_bind_text(s, sqlite3_bind_parameter_index(s, name.c_str()), params[i].c_str(), -1,
                        SQLITE_TRANSIENT);
    }
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      Row row;
      for (int c = 0; c < sqlite3_column_count(s); ++c) {
        // The text is fetched before its byte count, since the fetch may convert the value and
        // change its length. A null pointer stands for SQL NULL.
        const unsigned char* t = sqlite3_column_text(s, c);
        if (t)
          row.emplace_back(std::string(reinterpret_cast<const char*>(t),
                                       static_cast<size_t>(sqlite3_column_bytes(s, c))));
        else
          row.emplace_back(std::nullopt);
      }
      rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(handle_->lite);
    sqlite3_finalize(s);
    return rows;
  }
  std::vector<const char*> values;
  for (const std::string& p : params) values.push_back(p.c_str());
  // With no types given, the server infers each parameter's type from the statement; the last 0
  // asks for results as text, so both engines yield strings.
  PGresult* r = PQexecParams(handle_->pg, sql.c_str(), static_cast<int>(values.size()), nullptr,
                             values.data(), nullptr, nullptr, 0);
  // A statement that returns no rows ends in PGRES_COMMAND_OK and simply gives an empty list.
  if (PQresultStatus(r) != PGRES_TUPLES_OK && PQresultStatus(r) != PGRES_COMMAND_OK) {
    ADD_FAILURE() << sql << ": " << PQresultErrorMessage(r);
  } else {
    for (int i = 0; i < PQntuples(r); ++i) {
      Row row;
      for (int c = 0; c < PQnfields(r); ++c) {
        if (PQgetisnull(r, i, c))
          row.emplace_back(std::nullopt);
        else
          row.emplace_back(std::string(PQgetvalue(r, i, c), static_cast<size_t>(PQgetlength(r, i, c))));
      }
      rows.push_back(std::move(row));
    }
  }
  PQclear(r);
  return rows;
}

std::string StoreView::Text(const std::string& sql, const std::vector<std::string>& params) {
  std::vector<Row> rows = Query(sql, params);
  if (rows.empty() || rows[0].empty() || !rows[0][0]) return "";
  return *rows[0][0];
}

int64_t StoreView::Number(const std::string& sql, const std::vector<std::string>& params) {
  // strtoll stops at the first character that is not part of a number, so "12.5" gives 12 and ""
  // gives 0.
  return std::strtoll(Text(sql, params).c_str(), nullptr, 10);
}

std::vector<std::string> StoreView::Lines(const std::string& sql) {
  std::vector<std::string> lines;
  for (const Row& row : Query(sql)) {
    std::string line;
    // The bar goes before each column but the first: a, NULL, c becomes "a|<null>|c".
    for (size_t i = 0; i < row.size(); ++i) line += (i ? "|" : "") + row[i].value_or("<null>");
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string StoreView::Dump(const std::string& sql) {
  std::string out;
  for (const std::string& line : Lines(sql)) out += line + "|\n";
  return out;
}

// BEGIN IMMEDIATE takes SQLite's write lock now, not at the first write, so the wait falls inside
// this call.
std::string StoreView::BeginWrite() { return Exec(embedded_ ? "BEGIN IMMEDIATE" : kPgBeginWrite); }

std::chrono::steady_clock::duration StoreView::WriteLockWait() {
  const auto start = std::chrono::steady_clock::now();
  const std::string error = BeginWrite();
  const auto waited = std::chrono::steady_clock::now() - start;
  if (!error.empty()) ADD_FAILURE() << "no write lock: " << error;
  // Runs after a failure too: on PostgreSQL, BEGIN may have succeeded before the lock failed,
  // which leaves an aborted transaction on the connection.
  Exec("ROLLBACK");
  return waited;
}

// Fetches the kept and the counted numbers in a single statement, so both come from the same state
// of the store even while others write.
std::string WrongRowCounts(StoreView& view) {
  static constexpr const char* kSql =
      "SELECT name, n, CASE name"
      " WHEN 'groups' THEN (SELECT count(*) FROM groups)"
      " WHEN 'domain_groups' THEN (SELECT count(*) FROM domain_groups)"
      " WHEN 'ldap_groups' THEN (SELECT count(*) FROM ldap_groups)"
      " WHEN 'users' THEN (SELECT count(*) FROM users)"
      " WHEN 'domain_users' THEN (SELECT count(*) FROM domain_users)"
      " WHEN 'ldap_users' THEN (SELECT count(*) FROM ldap_users) END"
      " FROM row_counts ORDER BY name";
  std::string out;
  const std::vector<StoreView::Row> rows = view.Query(kSql);
  for (const StoreView::Row& row : rows) {
    // A name that the CASE does not list yields NULL as its count and ends up here as well.
    if (row.size() != 3 || !row[0] || !row[1] || !row[2]) return "row_counts holds a NULL\n";
    if (*row[1] == *row[2]) continue;
    out += *row[0] + ": kept " + *row[1] + ", counted " + *row[2] + "\n";
  }
  // The loop sees just the rows that exist, so a missing one shows up here. A failed query gives
  // no rows and is reported as 0 counts.
  if (rows.size() != 6) out += "row_counts holds " + std::to_string(rows.size()) + " counts, not 6\n";
  return out;
}

std::string WrongRowCounts(const std::string& store) {
  StoreView view(store);
  return WrongRowCounts(view);
}

}  // namespace kova::test
