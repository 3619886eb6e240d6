// The list work behind the exported KLIBCSzList functions, for the library's
// own use (user enumerations, the extra administrators): a failure injected
// into an exported function hits only callers from outside.
#pragma once

#include <string>
#include <vector>

#include "kova/klib_szlist.h"

// What a library read filled a list from (KLIBSZLIST::priv).
struct KLIBSZLISTPriv {
  std::vector<std::string> read;
};

namespace kova::accounts {

// KLIBCSzListPush without the injection check.
int SzListPush(KLIBSZLIST** list, const char* s);

// Drops the items from `count` on (a list is cut back to what it held).
void SzListTruncate(KLIBSZLIST* list, int count);

// Remembers `read` as what the list was filled from; false when memory is
// short (the list then counts as not read).
bool SzListRemember(KLIBSZLIST* list, const std::vector<std::string>& read);
// The list no longer counts as read.
void SzListForget(KLIBSZLIST* list);
// What the list was filled from, or null when no read filled it.
const std::vector<std::string>* SzListRemembered(const KLIBSZLIST* list);

}  // namespace kova::accounts
