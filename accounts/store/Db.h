// The store seam: every store file talks to a Session (this thread's
// connection) and its Statements, whatever engine holds the data.
//
// Each thread has its own session, opened on first use and reopened after
// Setup switches stores. Writes run in one Transaction each. SQL texts are
// constants written once for every engine: placeholders `?` or `?N`, outside
// input only ever as a bound parameter. No engine's header appears here.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "store/Status.h"

namespace kova::accounts {

class Statement;

// Hands a statement back to the session that made it (kept prepared for the
// next Prepare of the same text) or frees it.
struct Finalize {
  void operator()(Statement* s) const;
};
using Stmt = std::unique_ptr<Statement, Finalize>;

// The store as this thread's session sees it: equal stamps, taken on the
// same session, mean nobody changed the store in between. An engine that
// cannot tell gives a stamp equal to no other, so nothing is reused.
struct StoreStamp {
  const void* session = nullptr;
  uint64_t generation = 0;
  int64_t data_version = -1;
  int64_t changes = -1;
  bool operator==(const StoreStamp& o) const {
    return session == o.session && generation == o.generation &&
           data_version == o.data_version && changes == o.changes;
  }
};

// One prepared statement. Its methods are the engine's own and are not
// counted by the test fault countdown; store code calls the free functions
// below, which are.
class Statement {
 public:
  virtual ~Statement() = default;
  virtual void BindText(int i, const std::string& v) = 0;
  virtual void BindInt(int i, int64_t v) = 0;
  virtual void BindNull(int i) = 0;
  // The highest parameter number the text uses.
  virtual int ParameterCount() const = 0;
  virtual Status Step(bool* row) = 0;
  // Back to the start, bindings kept.
  virtual void Reset() = 0;
  virtual bool IsNull(int i) = 0;
  virtual int64_t Int(int i) = 0;
  // Valid until the next Step or Reset.
  virtual std::string_view Text(int i) = 0;
  // Called by Finalize.
  virtual void Release() = 0;
};

// How a failed step's message begins when it broke a UNIQUE constraint:
// SQLite's own words, which the PostgreSQL engine puts first too.
inline constexpr char kUniqueViolation[] = "UNIQUE constraint failed";
inline bool IsUniqueViolation(const Status& s) {
  return !s.ok() && s.message().find(kUniqueViolation) != std::string::npos;
}

enum class TxKind { kWrite, kDeferred, kRead };

// A connection of one thread to the store.
class Session {
 public:
  virtual ~Session() = default;
  virtual Status Prepare(const char* sql, Stmt* out) = 0;
  // Constant SQL text with no parameters (possibly several statements).
  virtual Status ExecSql(const char* sql) = 0;
  virtual Status BeginTransaction(TxKind kind) = 0;
  virtual bool InTransaction() = 0;
  // Never fails the caller: a rollback must always run.
  virtual void Rollback() = 0;
  virtual Status ReadStamp(StoreStamp* out) = 0;
  // What this session changed itself so far, counted here without asking
  // the store (the `changes` of its stamps).
  virtual int64_t LocalChanges() = 0;
  // True on the embedded engine, whose file this process opens itself.
  virtual bool Embedded() const = 0;
  // True once the connection is lost: the next Connection opens a new one.
  virtual bool Broken() const { return false; }
  // Inside a transaction about to write very many rows: the engine may stop
  // keeping the row counts per row, and takes them again at the resume
  // (store/RowCounts.h).
  virtual Status PauseRowCounts() { return Status::Ok(); }
  virtual Status ResumeRowCounts() { return Status::Ok(); }
};

// This thread's session on the store in force; 0x0300 when none is set up
// or it cannot be opened.
Status Connection(Session** db);

// Prepares `sql` (a constant). 0x0300 on failure. A statement of the same
// text released before on this session is reused, reset, with no bindings.
inline Status Prepare(Session* db, const char* sql, Stmt* out) { return db->Prepare(sql, out); }

inline void BindText(Statement* s, int i, const std::string& v) { s->BindText(i, v); }
inline void BindInt(Statement* s, int i, int64_t v) { s->BindInt(i, v); }
inline void BindNull(Statement* s, int i) { s->BindNull(i); }
// A LIMIT's value: a negative `limit` means none, which SQLite writes -1
// and PostgreSQL refuses, so it binds the largest number instead.
inline void BindLimit(Statement* s, int i, int64_t limit) {
  s->BindInt(i, limit < 0 ? INT64_MAX : limit);
}
inline int ParameterCount(Statement* s) { return s->ParameterCount(); }
inline void Reset(Statement* s) { s->Reset(); }

// Steps once: *row true when a row is ready, false when done. 0x0300 on error
// (0x0400 when the store stayed busy past the timeout).
Status Step(Statement* s, bool* row);
// Steps to completion of a statement that returns no rows.
Status Exec(Statement* s);
// Steps an INSERT ... RETURNING id and gives the id.
Status ExecReturningId(Statement* s, int64_t* id);
// Runs constant SQL text with no parameters.
Status ExecSql(Session* db, const char* sql);
inline bool InTransaction(Session* db) { return db->InTransaction(); }

// Inside a transaction, the stamp of the view it reads.
Status ReadStoreStamp(Session* db, StoreStamp* out);

// Column readers: "" or 0 for NULL.
std::string ColumnText(Statement* s, int i);
inline std::string_view ColumnView(Statement* s, int i) { return s->Text(i); }
inline int64_t ColumnInt(Statement* s, int i) { return s->Int(i); }
inline int ColumnInt32(Statement* s, int i) { return static_cast<int>(s->Int(i)); }
inline bool ColumnIsNull(Statement* s, int i) { return s->IsNull(i); }

// A write transaction begun by Begin(); rolled back in the destructor unless
// Commit() succeeded. Writers of this process take turns on a mutex before
// they begin, so they wait for each other promptly instead of in the
// engine's own wait; other processes still wait there.
class Transaction {
 public:
  Transaction() = default;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  Status Begin(Session* db);
  // Reads first, and takes the write lock only at the first write, which
  // fails with 0x0400 when another connection wrote since this one's reads
  // began; the caller then starts over with Begin.
  Status BeginDeferred(Session* db);
  Status Commit();

 private:
  Status BeginWith(Session* db, TxKind kind);

  Session* db_ = nullptr;
  bool open_ = false;
  std::unique_lock<std::mutex> turn_;
};

// Counts one store step for the test fault countdown: true when this one
// is to fail.
bool FaultStrikes();

}  // namespace kova::accounts
