// What every exported library function does around its inner work.
//
//   int KOVAGroupGet(const char* name, GroupRecord** rec) {
//     KOVA_INJECT_OR("KOVAGroupGet", -1);
//     return kova::accounts::Report(LoadGroup(...));
//   }
//
// Inner code never calls exported functions (it calls their inner work, such
// as api/SzList.h), so injected failures hit only callers from outside the
// library.
#pragma once

#include "store/Db.h"
#include "store/Status.h"

namespace kova::accounts {

// Records a failed `s` as this thread's error state and returns -1; returns 0
// for success (the error state is left alone).
int Report(const Status& s);
// Records `s` (which must be a failure) and returns nothing.
void RecordError(const Status& s);

// True, with the error state set to the import's number, when the store's
// "failures" table makes `function` fail at once. Cheap: cached per thread
// and refreshed only when the store changed.
bool Injected(const char* function);

// The stamp this thread's current call read for its failure check, or null
// when it read none (it failed, or the call answers from an enumeration's
// read). A record whose stamp equals it was read from the store as it is.
const StoreStamp* CallStamp();

// A failure that "failures" sets to strike an enumeration part way, after it
// has delivered "after" results through its callback (store/FunctionNames.h
// names the enumerations that take one). The enumeration asks Due() before
// each result and ends its call with Outcome().
class LateFailure {
 public:
  explicit LateFailure(const char* function);

  // True when the result after `delivered` ones must not be delivered.
  bool Due(int delivered) const { return after_ >= 0 && delivered >= after_; }
  // `result` when no late failure is set; else -1 with the error state set
  // to its number, however many results there were.
  int Outcome(int result) const;

 private:
  int after_ = -1;
  int number_ = 0;
};

}  // namespace kova::accounts

#define KOVA_INJECT_OR(function, fail_value)                   \
  do {                                                         \
    if (::kova::accounts::Injected(function)) return (fail_value); \
  } while (0)
