// The store: one SQLite file shared by every thread and process.
//
// Each thread has its own connection (WAL, foreign keys on, busy timeout),
// opened on first use and reopened after Setup switches stores. Writes run in
// one Transaction (BEGIN IMMEDIATE) each. SQLite stays out of public headers.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "store/Status.h"

namespace kova::accounts {

// Hands a statement back: one that Prepare made on this thread's connection
// is reset and kept for the next Prepare of the same text, any other is
// finalized.
void ReleaseStatement(sqlite3_stmt* s);

struct Finalize {
  void operator()(sqlite3_stmt* s) const { ReleaseStatement(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, Finalize>;

// This thread's connection to the store in force; 0x0300 when none is set up
// or it cannot be opened.
Status Connection(sqlite3** db);

// Prepares `sql` (a constant: outside input only ever goes in as a bound
// parameter). 0x0300 on failure. On this thread's connection a statement of
// the same text released before is reused, reset and with no bindings.
Status Prepare(sqlite3* db, const char* sql, Stmt* out);

// Binding helpers; texts are copied by SQLite.
void BindText(sqlite3_stmt* s, int i, const std::string& v);
void BindInt(sqlite3_stmt* s, int i, int64_t v);

// Steps once: *row true when a row is ready, false when done. 0x0300 on error
// (0x0400 when the store stayed busy past the timeout).
Status Step(sqlite3_stmt* s, bool* row);
// Steps to completion of a statement that returns no rows.
Status Exec(sqlite3_stmt* s);
// Runs constant SQL text with no parameters.
Status ExecSql(sqlite3* db, const char* sql);

// The store as this thread's connection sees it: equal stamps, taken on the
// same connection, mean nobody changed the store in between (no commit of
// another connection, no change of this one, no switch of stores).
struct StoreStamp {
  const sqlite3* db = nullptr;
  uint64_t generation = 0;
  int64_t data_version = -1;
  int64_t changes = -1;
  bool operator==(const StoreStamp& o) const {
    return db == o.db && generation == o.generation && data_version == o.data_version &&
           changes == o.changes;
  }
};
// Inside a transaction, the stamp of the view it reads.
Status ReadStoreStamp(sqlite3* db, StoreStamp* out);

// Column readers: "" for NULL.
std::string ColumnText(sqlite3_stmt* s, int i);

// BEGIN IMMEDIATE on construction via Begin(); rolls back in the destructor
// unless Commit() succeeded. Writers of this process take turns on a mutex
// before they begin, so they wait for each other promptly instead of in
// SQLite's busy handler, which sleeps (1 ms, 2 ms, 5 ms ... 100 ms) between
// tries; other processes still wait there.
class Transaction {
 public:
  Transaction() = default;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  Status Begin(sqlite3* db);
  // BEGIN (deferred): reads first, and takes the write lock only at the
  // first write, which fails with 0x0400 when another connection wrote since
  // this one's reads began; the caller then starts over with Begin.
  Status BeginDeferred(sqlite3* db);
  Status Commit();

 private:
  Status BeginWith(sqlite3* db, const char* sql);

  sqlite3* db_ = nullptr;
  bool open_ = false;
  std::unique_lock<std::mutex> turn_;
};

}  // namespace kova::accounts
