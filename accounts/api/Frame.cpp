#include "api/Frame.h"

#include <map>
#include <string>

#include "api/PageDelivery.h"
#include "kova/klib_error.h"
#include "store/Db.h"

namespace kova::accounts {

namespace {

// This thread's copy of the "failures" table. It is read again only when the
// store may have changed (the session's stamp moved: another connection
// committed, this one wrote, or Setup switched stores). The statements'
// own steps on purpose: the test fault countdown counts the work of the
// call, not this bookkeeping.
struct FailureCache {
  bool valid = false;
  StoreStamp stamp;
  struct Failure {
    int number;
    int after;  // -1: the call fails at once
  };
  std::map<std::string, Failure> failures;
};

thread_local FailureCache tCache;

bool Reload(Session* db) {
  tCache.failures.clear();
  // Every write makes the next call reload, so the statement is kept
  // prepared (store/Db.h) rather than parsed each time.
  Stmt s;
  if (!Prepare(db, "SELECT name, number, after FROM failures", &s).ok()) return false;
  for (;;) {
    bool row = false;
    if (!s->Step(&row).ok()) return false;
    if (!row) return true;
    tCache.failures[ColumnText(s.get(), 0)] = {ColumnInt32(s.get(), 1), ColumnInt32(s.get(), 2)};
  }
}

const FailureCache::Failure* Lookup(const char* function) {
  auto it = tCache.failures.find(function);
  return it == tCache.failures.end() ? nullptr : &it->second;
}

// The failure "failures" sets for `function`, or null.
const FailureCache::Failure* FailureOf(const char* function) {
  Session* db = nullptr;
  // Without a store there is nothing to inject; the call fails on its own.
  if (!Connection(&db).ok()) return nullptr;
  // A call from an enumeration's callback is part of that call, which
  // checked the store already.
  if (tCache.valid && PageDelivery::Current(db)) return Lookup(function);
  StoreStamp stamp;
  if (!db->ReadStamp(&stamp).ok()) return nullptr;
  if (!tCache.valid || !(stamp == tCache.stamp)) {
    if (!Reload(db)) {
      tCache.valid = false;
      return nullptr;
    }
    tCache.valid = true;
    tCache.stamp = stamp;
  }
  return Lookup(function);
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
