// Caseless comparison: the same folding as the store's fold columns.
#include "kova/klib_string.h"

#include "names/Fold.h"

extern "C" int KLIBCUnicodeUTF8StrCaseCmp(const char* a, const char* b) {
  if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
  return kova::accounts::CaseCompareText(a, b);
}
