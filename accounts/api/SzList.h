// The list work behind the exported KLIBCSzList functions, for the library's
// own use (user enumerations, the extra administrators): a failure injected
// into an exported function hits only callers from outside.
#pragma once

#include "kova/klib_szlist.h"

namespace kova::accounts {

// KLIBCSzListPush without the injection check.
int SzListPush(KLIBSZLIST** list, const char* s);

// Drops the items from `count` on (a list is cut back to what it held).
void SzListTruncate(KLIBSZLIST* list, int count);

}  // namespace kova::accounts
