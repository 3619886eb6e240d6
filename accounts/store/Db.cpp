#include "store/Db.h"

#include <pthread.h>
#include <time.h>

#include <chrono>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kova/klib_error.h"
#include "Testing.h"
#include "store/Schema.h"
#include "store/StoreState.h"

namespace kova::accounts {

namespace {

// Long enough for an import or a burst of writers from other hosts to pass.
constexpr int kBusyTimeoutMs = 10000;

// This thread's connection; closed at thread exit or when Setup switches
// stores. close_v2 lets statements still cached elsewhere finish first.
//
// Its statements are kept prepared once released: most library calls are
// one-row lookups, and parsing and planning their text cost more than
// running it. `ours` holds every statement made here, idle or in use.
struct ThreadConnection {
  sqlite3* db = nullptr;
  uint64_t generation = 0;
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>> idle;
  std::unordered_set<sqlite3_stmt*> ours;
  ~ThreadConnection() { Close(); }
  void Close() {
    for (auto& kv : idle)
      for (sqlite3_stmt* s : kv.second) sqlite3_finalize(s);
    idle.clear();
    // Statements still in use are finalized by their holders.
    ours.clear();
    if (db) sqlite3_close_v2(db);
    db = nullptr;
  }
};

thread_local ThreadConnection tConnection;

// Test fault countdown: counts store steps on this thread.
thread_local int tFaultCountdown = 0;
thread_local bool tFaultFired = false;

bool FaultStrikes() {
  if (tFaultCountdown <= 0) return false;
  if (--tFaultCountdown > 0) return false;
  tFaultFired = true;
  return true;
}

// Waits for a busy store in steps of one millisecond, up to kBusyTimeoutMs.
// SQLite's own timeout sleeps up to 100 ms between tries, so a writer queued
// behind a stream of short transactions (a directory refresh writes in
// batches) could miss each gap between them for far longer than any one
// transaction lasts.
int WaitWhileBusy(void*, int tries) {
  thread_local std::chrono::steady_clock::time_point since;
  auto now = std::chrono::steady_clock::now();
  if (tries == 0) since = now;
  if (now - since >= std::chrono::milliseconds(kBusyTimeoutMs)) return 0;
  struct timespec step = {0, 1000 * 1000};
  nanosleep(&step, nullptr);
  return 1;
}

int NumberFor(int rc) {
  int primary = rc & 0xff;
  return (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) ? KLIB_ERR_LOCK : KLIB_ERR_STORE;
}

Status Open(const std::string& path, sqlite3** out) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db ? sqlite3_errmsg(db) : "cannot open the store";
    sqlite3_close_v2(db);
    return KOVA_FAIL(NumberFor(rc), "cannot open the store: " + msg);
  }
  sqlite3_busy_handler(db, WaitWhileBusy, nullptr);
  sqlite3_extended_result_codes(db, 1);
  Status s = ExecSql(db, "PRAGMA journal_mode=WAL");
  if (s.ok()) s = ExecSql(db, "PRAGMA foreign_keys=ON");
  if (s.ok()) s = ExecSql(db, "PRAGMA synchronous=NORMAL");
  if (s.ok()) s = EnsureSchema(db);
  if (!s.ok()) {
    sqlite3_close_v2(db);
    return s;
  }
  *out = db;
  return Status::Ok();
}

}  // namespace

Status Connection(sqlite3** db) {
  *db = nullptr;
  StoreState store = CurrentStore();
  if (store.path.empty()) return KOVA_FAIL(KLIB_ERR_STORE, "no store is set up");
  if (tConnection.db && tConnection.generation == store.generation) {
    *db = tConnection.db;
    return Status::Ok();
  }
  tConnection.Close();
  sqlite3* opened = nullptr;
  KOVA_TRY(Open(store.path, &opened));
  tConnection.db = opened;
  tConnection.generation = store.generation;
  *db = opened;
  return Status::Ok();
}

Status Prepare(sqlite3* db, const char* sql, Stmt* out) {
  const bool cached = db != nullptr && db == tConnection.db;
  if (cached) {
    auto it = tConnection.idle.find(sql);
    if (it != tConnection.idle.end() && !it->second.empty()) {
      sqlite3_stmt* reused = it->second.back();
      it->second.pop_back();
      out->reset(reused);
      return Status::Ok();
    }
  }
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v3(db, sql, -1, cached ? SQLITE_PREPARE_PERSISTENT : 0, &raw, nullptr);
  if (rc == SQLITE_OK && raw != nullptr && cached) tConnection.ours.insert(raw);
  out->reset(raw);
  if (rc != SQLITE_OK) return KOVA_FAIL(NumberFor(rc), sqlite3_errmsg(db));
  return Status::Ok();
}

void ReleaseStatement(sqlite3_stmt* s) {
  if (s == nullptr) return;
  if (tConnection.ours.count(s) == 0) {
    sqlite3_finalize(s);
    return;
  }
  // Reset ends the statement's read of the store, as finalizing would.
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  tConnection.idle[sqlite3_sql(s)].push_back(s);
}

void BindText(sqlite3_stmt* s, int i, const std::string& v) {
  sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

void BindInt(sqlite3_stmt* s, int i, int64_t v) { sqlite3_bind_int64(s, i, v); }

Status Step(sqlite3_stmt* s, bool* row) {
  *row = false;
  if (FaultStrikes()) return KOVA_FAIL(KLIB_ERR_STORE, "injected store fault");
  int rc = sqlite3_step(s);
  if (rc == SQLITE_ROW) {
    *row = true;
    return Status::Ok();
  }
  if (rc == SQLITE_DONE) return Status::Ok();
  return KOVA_FAIL(NumberFor(rc), sqlite3_errmsg(sqlite3_db_handle(s)));
}

Status Exec(sqlite3_stmt* s) {
  bool row = true;
  while (row) KOVA_TRY(Step(s, &row));
  return Status::Ok();
}

Status ExecSql(sqlite3* db, const char* sql) {
  if (FaultStrikes()) return KOVA_FAIL(KLIB_ERR_STORE, "injected store fault");
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return KOVA_FAIL(NumberFor(rc), sqlite3_errmsg(db));
  return Status::Ok();
}

Status ReadStoreStamp(sqlite3* db, StoreStamp* out) {
  Stmt s;
  KOVA_TRY(Prepare(db, "PRAGMA data_version", &s));
  bool row = false;
  KOVA_TRY(Step(s.get(), &row));
  if (!row) return KOVA_FAIL(KLIB_ERR_STORE, "no data version");
  out->db = db;
  out->generation = db == tConnection.db ? tConnection.generation : 0;
  out->data_version = sqlite3_column_int64(s.get(), 0);
  out->changes = sqlite3_total_changes64(db);
  return Status::Ok();
}

std::string ColumnText(sqlite3_stmt* s, int i) {
  const unsigned char* text = sqlite3_column_text(s, i);
  if (!text) return std::string();
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(sqlite3_column_bytes(s, i)));
}

namespace {

// A forked child has none of its parent's threads, so it starts with a
// mutex of its own (the parent's may be held, so it is left, not freed).
std::mutex* gWriterTurn = nullptr;
std::once_flag gWriterTurnOnce;

std::mutex& WriterTurn() {
  std::call_once(gWriterTurnOnce, [] {
    gWriterTurn = new std::mutex();
    pthread_atfork(nullptr, nullptr, [] { gWriterTurn = new std::mutex(); });
  });
  return *gWriterTurn;
}

}  // namespace

Transaction::~Transaction() {
  // Not counted by the fault countdown: a rollback must always run.
  if (open_ && sqlite3_get_autocommit(db_) == 0)
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

Status Transaction::BeginWith(sqlite3* db, const char* sql) {
  db_ = db;
  turn_ = std::unique_lock<std::mutex>(WriterTurn());
  Status s = ExecSql(db, sql);
  if (!s.ok()) {
    turn_ = std::unique_lock<std::mutex>();
    return s;
  }
  open_ = true;
  return Status::Ok();
}

Status Transaction::Begin(sqlite3* db) { return BeginWith(db, "BEGIN IMMEDIATE"); }

// Takes its turn too: it writes unless it finds nothing to change.
Status Transaction::BeginDeferred(sqlite3* db) { return BeginWith(db, "BEGIN"); }

Status Transaction::Commit() {
  if (!open_) return KOVA_FAIL(KLIB_ERR_STORE, "no transaction to commit");
  KOVA_TRY(ExecSql(db_, "COMMIT"));
  open_ = false;
  turn_ = std::unique_lock<std::mutex>();
  return Status::Ok();
}

void SetStepFaultCountdown(int n) {
  tFaultCountdown = n > 0 ? n : 0;
  tFaultFired = false;
}

bool StepFaultFired() { return tFaultFired; }

}  // namespace kova::accounts
