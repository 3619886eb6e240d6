/*
 * Keeps one session per thread and passes statements on to the engine behind it. The free
 * functions ask FaultStrikes before they reach the engine, so a test can make a chosen store step
 * fail. A Transaction first takes a mutex shared by the process's writers, then begins on the
 * session, and holds the mutex until commit, failed begin or destruction.
 */
#include "store/Db.h"

#include <pthread.h>

#include <memory>
#include <string>

#include "Testing.h"
#include "kova/klib_error.h"
#include "store/OpenSession.h"
#include "store/StoreState.h"

namespace kova::accounts {

namespace {

// This thread's session; closed at thread exit or when Setup switches stores.
struct ThreadSession {
  std::unique_ptr<Session> session;
  // The store generation the session was opened on; Connection opens a new session once
  // CurrentStore reports another.
  uint64_t generation = 0;
};

thread_local ThreadSession tSession;

// Test fault countdown: counts store steps on this thread.
thread_local int tFaultCountdown = 0;
// Stays true after the fault until SetStepFaultCountdown is called again, so StepFaultFired can be
// asked afterwards.
thread_local bool tFaultFired = false;
thread_local bool tFaultPersists = false;

}  // namespace

// With a countdown of 3, two calls return false and the third returns true. The fourth is true
// only in the kFromThenOn mode; otherwise the countdown is at 0 and nothing more fails.
bool FaultStrikes() {
  if (tFaultFired && tFaultPersists) return true;
  if (tFaultCountdown <= 0) return false;
  if (--tFaultCountdown > 0) return false;
  tFaultFired = true;
  return true;
}

void Finalize::operator()(Statement* s) const {
  if (s != nullptr) s->Release();
}

Status Connection(Session** db) {
  *db = nullptr;
  StoreState store = CurrentStore();
  if (store.path.empty()) return KOVA_FAIL(KLIB_ERR_STORE, "no store is set up");
  if (tSession.session && tSession.generation == store.generation &&
      !tSession.session->Broken()) {
    *db = tSession.session.get();
    return Status::Ok();
  }
  // The old session is closed before the new one is opened, so pointers to it that a caller kept
  // are dead from here on. If opening fails the thread has no session, and the next call tries
  // again.
  tSession.session.reset();
  std::unique_ptr<Session> opened;
  KOVA_TRY(OpenSession(store.path, store.generation, &opened));
  tSession.session = std::move(opened);
  tSession.generation = store.generation;
  *db = tSession.session.get();
  return Status::Ok();
}

Status Step(Statement* s, bool* row) {
  *row = false;
  if (FaultStrikes()) return KOVA_FAIL(KLIB_ERR_STORE, "injected store fault");
  return s->Step(row);
}

Status Exec(Statement* s) {
  bool row = true;
  while (row) KOVA_TRY(Step(s, &row));
  return Status::Ok();
}

Status ExecLater(Statement* s) {
  if (FaultStrikes()) return KOVA_FAIL(KLIB_ERR_STORE, "injected store fault");
  return s->ExecLater();
}

Status ExecReturningId(Statement* s, int64_t* id) {
  bool row = false;
  KOVA_TRY(Step(s, &row));
  if (!row) return KOVA_FAIL(KLIB_ERR_STORE, "the insert returned no row");
  *id = s->Int(0);
  // The id is read before stepping on, while the row is still current. Each step counts for the
  // fault countdown, so a one-row insert uses two.
  return Exec(s);
}

Status ExecSql(Session* db, const char* sql) {
  if (FaultStrikes()) return KOVA_FAIL(KLIB_ERR_STORE, "injected store fault");
  return db->ExecSql(sql);
}

Status ReadStoreStamp(Session* db, StoreStamp* out) {
  if (FaultStrikes()) return KOVA_FAIL(KLIB_ERR_STORE, "injected store fault");
  return db->ReadStamp(out);
}

std::string ColumnText(Statement* s, int i) { return std::string(s->Text(i)); }

// With an equal stamp `row` is never called and the caller's earlier rows still hold. If a step
// fails midway, `row` has already seen some rows while `*reread` is still false, so the caller
// must drop what it gathered.
Status Session::ReadStampAndRows(const StoreStamp& known, const char* query,
                                 const std::function<void(Statement*)>& row, StoreStamp* out,
                                 bool* reread) {
  *reread = false;
  KOVA_TRY(ReadStamp(out));
  if (*out == known) return Status::Ok();
  Stmt s;
  // Qualified because the member Session::Prepare would hide the free function here.
  KOVA_TRY(::kova::accounts::Prepare(this, query, &s));
  for (bool more = true;;) {
    KOVA_TRY(s->Step(&more));
    if (!more) break;
    row(s.get());
  }
  *reread = true;
  return Status::Ok();
}

namespace {

// A forked child has none of its parent's threads, so it starts with a
// mutex of its own (the parent's may be held, so it is left, not freed).
std::mutex* gWriterTurn = nullptr;
std::once_flag gWriterTurnOnce;

std::mutex& WriterTurn() {
  // Run once, so the fork handler is registered once; a child inherits both the flag and the
  // handler.
  std::call_once(gWriterTurnOnce, [] {
    gWriterTurn = new std::mutex();
    pthread_atfork(nullptr, nullptr, [] { gWriterTurn = new std::mutex(); });
  });
  return *gWriterTurn;
}

}  // namespace

// The body runs before `turn_` is destroyed, so the rollback ends before the next writer gets its
// turn. InTransaction is asked because the engine may have ended the transaction itself after an
// error.
Transaction::~Transaction() {
  // Not counted by the fault countdown: a rollback must always run.
  if (open_ && db_->InTransaction()) db_->Rollback();
}

// The mutex is not recursive: a thread must not begin a second Transaction while its first still
// holds the turn.
Status Transaction::BeginWith(Session* db, TxKind kind) {
  db_ = db;
  turn_ = std::unique_lock<std::mutex>(WriterTurn());
  Status s = FaultStrikes() ? KOVA_FAIL(KLIB_ERR_STORE, "injected store fault")
                            : db->BeginTransaction(kind);
  if (!s.ok()) {
    // Nothing was begun, so the turn is given up now and not at destruction.
    turn_ = std::unique_lock<std::mutex>();
    return s;
  }
  open_ = true;
  return Status::Ok();
}

Status Transaction::Begin(Session* db) { return BeginWith(db, TxKind::kWrite); }

Status Transaction::BeginHeld(Session* db) {
  KOVA_TRY(Begin(db));
  return db->SendWaiting();
}

// Takes its turn too: it writes unless it finds nothing to change.
Status Transaction::BeginDeferred(Session* db) { return BeginWith(db, TxKind::kDeferred); }

Status Transaction::Commit() {
  if (!open_) return KOVA_FAIL(KLIB_ERR_STORE, "no transaction to commit");
  // If COMMIT fails, `open_` and the turn are kept, and the destructor rolls back before another
  // writer starts.
  KOVA_TRY(ExecSql(db_, "COMMIT"));
  open_ = false;
  turn_ = std::unique_lock<std::mutex>();
  return Status::Ok();
}

void SetStepFaultCountdown(int n, StepFault mode) {
  tFaultCountdown = n > 0 ? n : 0;
  tFaultFired = false;
  tFaultPersists = n > 0 && mode == StepFault::kFromThenOn;
}

bool StepFaultFired() { return tFaultFired; }

}  // namespace kova::accounts
