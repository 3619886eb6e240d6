// What every exported library function does around its inner work.
//
//   int KOVAGroupGet(const char* name, GroupRecord** rec) {
//     KOVA_INJECT_OR("KOVAGroupGet", -1);
//     return kova::accounts::Report(LoadGroup(...));
//   }
//
// Inner code never calls exported functions, so injected failures hit only
// callers from outside the library.
#pragma once

#include "store/Status.h"

namespace kova::accounts {

// Records a failed `s` as this thread's error state and returns -1; returns 0
// for success (the error state is left alone).
int Report(const Status& s);
// Records `s` (which must be a failure) and returns nothing.
void RecordError(const Status& s);

// True, with the error state set to the import's number, when the store's
// "failures" table names `function`. Cheap: cached per thread and refreshed
// only when the store changed.
bool Injected(const char* function);

}  // namespace kova::accounts

#define KOVA_INJECT_OR(function, fail_value)                   \
  do {                                                         \
    if (::kova::accounts::Injected(function)) return (fail_value); \
  } while (0)
