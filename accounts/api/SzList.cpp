// KLIBSZLIST: a growable list of malloc'ed strings.
#include "kova/klib_szlist.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "api/Frame.h"
#include "api/SzList.h"
#include "kova/klib_error.h"
#include "names/Fold.h"

namespace {

constexpr int kMinCapacity = 4;

void ParamError(int line) { KLIBCErrSet(KLIB_ERR_PARAM, __FILE__, line); }

}  // namespace

namespace kova::accounts {

// Needs an existing list; a null *list is refused, not allocated. The text is copied, so the
// caller keeps its own. Growth comes first: if strdup then fails, the list has spare capacity but
// the same items and count.
int SzListPush(KLIBSZLIST** list, const char* s) {
  if (!list || !*list || !s) {
    ParamError(__LINE__);
    return -1;
  }
  KLIBSZLIST* l = *list;
  if (l->count >= l->capacity) {
    // Keeps the doubling inside int: 2^29 may still become 2^30, but 2^30 doubled would overflow.
    if (l->capacity > (1 << 29)) {
      KLIBCErrSet(KLIB_ERR_NOMEM, __FILE__, __LINE__);
      return -1;
    }
    int grown = l->capacity < kMinCapacity ? kMinCapacity : l->capacity * 2;
    // The result goes into a local because a failed realloc leaves the old block allocated, and
    // l->items must go on pointing to it.
    auto* items =
        static_cast<char**>(std::realloc(l->items, static_cast<size_t>(grown) * sizeof(char*)));
    if (!items) {
      KLIBCErrSet(KLIB_ERR_NOMEM, __FILE__, __LINE__);
      return -1;
    }
    l->items = items;
    l->capacity = grown;
  }
  char* copy = strdup(s);
  if (!copy) {
    KLIBCErrSet(KLIB_ERR_NOMEM, __FILE__, __LINE__);
    return -1;
  }
  l->items[l->count++] = copy;
  return 0;
}

// `count` must be 0 or more; a value at or above the current count changes nothing. Capacity stays
// for later pushes.
void SzListTruncate(KLIBSZLIST* list, int count) {
  while (list->count > count) {
    std::free(list->items[--list->count]);
    list->items[list->count] = nullptr;
  }
}

bool SzListRemember(KLIBSZLIST* list, const std::vector<std::string>& read) {
  try {
    if (!list->priv) list->priv = new KLIBSZLISTPriv();
    list->priv->read = read;
    return true;
  } catch (const std::bad_alloc&) {
    // A copy that failed halfway must not pass for what was read, so the whole memory is dropped.
    SzListForget(list);
    return false;
  }
}

void SzListForget(KLIBSZLIST* list) {
  delete list->priv;
  list->priv = nullptr;
}

const std::vector<std::string>* SzListRemembered(const KLIBSZLIST* list) {
  return list && list->priv ? &list->priv->read : nullptr;
}

}  // namespace kova::accounts

extern "C" {

KLIBSZLIST* KLIBCSzListAlloc(int capacity) {
  KOVA_INJECT_OR("KLIBCSzListAlloc", nullptr);
  if (capacity < 0) {
    ParamError(__LINE__);
    return nullptr;
  }
  if (capacity < kMinCapacity) capacity = kMinCapacity;
  auto* list = static_cast<KLIBSZLIST*>(std::calloc(1, sizeof(KLIBSZLIST)));
  char** items = static_cast<char**>(std::calloc(static_cast<size_t>(capacity), sizeof(char*)));
  // One check covers both blocks, since free accepts null. calloc also leaves priv null, which
  // SzListRemember and SzListForget rely on.
  if (!list || !items) {
    std::free(list);
    std::free(items);
    KLIBCErrSet(KLIB_ERR_NOMEM, __FILE__, __LINE__);
    return nullptr;
  }
  list->items = items;
  list->capacity = capacity;
  list->count = 0;
  return list;
}

// The text still belongs to the list and is gone once the item is removed or the list cleared. A
// bad index gives null without setting an error.
const char* KLIBCSzListGet(const KLIBSZLIST* list, int i) {
  KOVA_INJECT_OR("KLIBCSzListGet", nullptr);
  if (!list || i < 0 || i >= list->count) return nullptr;
  return list->items[i];
}

int KLIBCSzListPush(KLIBSZLIST** list, const char* s) {
  KOVA_INJECT_OR("KLIBCSzListPush", -1);
  return kova::accounts::SzListPush(list, s);
}

int KLIBCSzListCaseFind(const KLIBSZLIST* list, const char* s) {
  KOVA_INJECT_OR("KLIBCSzListCaseFind", -1);
  if (!list || !s) return -1;
  const std::string wanted = kova::accounts::Fold(s);
  for (int i = 0; i < list->count; ++i)
    if (list->items[i] && kova::accounts::Fold(list->items[i]) == wanted) return i;
  return -1;
}

int KLIBCSzListRemove(KLIBSZLIST* list, int i) {
  KOVA_INJECT_OR("KLIBCSzListRemove", -1);
  if (!list || i < 0 || i >= list->count) {
    ParamError(__LINE__);
    return -1;
  }
  std::free(list->items[i]);
  // Removing index 1 of 4 moves 4 - 1 - 1 = 2 pointers down. The last slot is then nulled, as it
  // still repeats the pointer before it.
  std::memmove(list->items + i, list->items + i + 1,
               static_cast<size_t>(list->count - i - 1) * sizeof(char*));
  --list->count;
  list->items[list->count] = nullptr;
  return 0;
}

void KLIBCSzListClear(KLIBSZLIST* list) {
  if (!list) return;
  for (int i = 0; i < list->count; ++i) std::free(list->items[i]);
  list->count = 0;
  kova::accounts::SzListForget(list);
}

// Clearing comes first because it needs items to free the strings, and it also releases priv.
void KLIBCSzListFree(KLIBSZLIST* list) {
  if (!list) return;
  KLIBCSzListClear(list);
  std::free(list->items);
  std::free(list);
}

}  // extern "C"
