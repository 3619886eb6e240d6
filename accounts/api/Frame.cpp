#include "api/Frame.h"

#include <sqlite3.h>

#include <map>
#include <string>

#include "kova/klib_error.h"
#include "store/Db.h"
#include "store/StoreState.h"

namespace kova::accounts {

namespace {

// This thread's copy of the "failures" table. It is read again only when the
// store may have changed: another connection committed (data_version moved),
// this connection wrote (total_changes moved), or Setup switched stores.
// Raw SQLite calls on purpose: the test fault countdown counts the work of
// the call, not this bookkeeping.
struct FailureCache {
  bool valid = false;
  sqlite3* db = nullptr;
  uint64_t generation = 0;
  int64_t data_version = -1;
  int64_t total_changes = -1;
  struct Failure {
    int number;
    int after;  // -1: the call fails at once
  };
  std::map<std::string, Failure> failures;
  sqlite3_stmt* version_stmt = nullptr;

  ~FailureCache() { sqlite3_finalize(version_stmt); }

  void Reset(sqlite3* new_db, uint64_t new_generation) {
    sqlite3_finalize(version_stmt);
    version_stmt = nullptr;
    valid = false;
    db = new_db;
    generation = new_generation;
    failures.clear();
  }
};

thread_local FailureCache tCache;

bool ReadDataVersion(int64_t* version) {
  if (!tCache.version_stmt &&
      sqlite3_prepare_v2(tCache.db, "PRAGMA data_version", -1, &tCache.version_stmt,
                         nullptr) != SQLITE_OK)
    return false;
  sqlite3_reset(tCache.version_stmt);
  bool ok = sqlite3_step(tCache.version_stmt) == SQLITE_ROW;
  if (ok) *version = sqlite3_column_int64(tCache.version_stmt, 0);
  sqlite3_reset(tCache.version_stmt);
  return ok;
}

bool Reload() {
  tCache.failures.clear();
  // Every write makes the next call reload, so the statement is kept
  // prepared (store/Db.h) rather than parsed each time.
  Stmt s;
  if (!Prepare(tCache.db, "SELECT name, number, after FROM failures", &s).ok()) return false;
  sqlite3_stmt* raw = s.get();
  int rc;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    tCache.failures[ColumnText(raw, 0)] = {sqlite3_column_int(raw, 1), sqlite3_column_int(raw, 2)};
  }
  return rc == SQLITE_DONE;
}

// The failure "failures" sets for `function`, or null.
const FailureCache::Failure* FailureOf(const char* function) {
  sqlite3* db = nullptr;
  // Without a store there is nothing to inject; the call fails on its own.
  if (!Connection(&db).ok()) return nullptr;
  uint64_t generation = CurrentStore().generation;
  if (db != tCache.db || generation != tCache.generation) tCache.Reset(db, generation);
  int64_t version = 0;
  if (!ReadDataVersion(&version)) return nullptr;
  int64_t changes = sqlite3_total_changes64(db);
  if (!tCache.valid || version != tCache.data_version || changes != tCache.total_changes) {
    if (!Reload()) {
      tCache.valid = false;
      return nullptr;
    }
    tCache.valid = true;
    tCache.data_version = version;
    tCache.total_changes = changes;
  }
  auto it = tCache.failures.find(function);
  return it == tCache.failures.end() ? nullptr : &it->second;
}

void SetInjectedError(int number) { KLIBCErrSet(number, "injected", 0); }

}  // namespace

int Report(const Status& s) {
  if (s.ok()) return 0;
  RecordError(s);
  return -1;
}

void RecordError(const Status& s) { KLIBCErrSet(s.number(), s.file(), s.line()); }

bool Injected(const char* function) {
  const FailureCache::Failure* failure = FailureOf(function);
  if (failure == nullptr || failure->after >= 0) return false;
  SetInjectedError(failure->number);
  return true;
}

LateFailure::LateFailure(const char* function) {
  if (const FailureCache::Failure* failure = FailureOf(function)) {
    after_ = failure->after;
    number_ = failure->number;
  }
}

int LateFailure::Outcome(int result) const {
  if (after_ < 0) return result;
  SetInjectedError(number_);
  return -1;
}

}  // namespace kova::accounts
