// Growable list of strings. Each item is the list's own copy.
// A list is used by one thread at a time.
#pragma once

extern "C" {

struct KLIBSZLISTPriv;

typedef struct KLIBSZLIST {
  int count;     // number of items; read directly by callers
  int capacity;  // slots allocated in `items`
  char** items;  // items[0..count-1], each malloc'ed and owned by the list
  // Library-owned: what a library read filled the list from, so a later
  // write of the list can tell the caller's change from another's.
  struct KLIBSZLISTPriv* priv;
} KLIBSZLIST;

// A new empty list with room for `capacity` items (grown as needed); null on
// failure. Release with KLIBCSzListFree.
KLIBSZLIST* KLIBCSzListAlloc(int capacity);
// Item i, or null when i is out of range or the list is null. Owned by the list.
const char* KLIBCSzListGet(const KLIBSZLIST* list, int i);
// Appends a copy of `s`; may move the list (*list is updated). 0 on success,
// negative on failure (the list is unchanged).
int KLIBCSzListPush(KLIBSZLIST** list, const char* s);
// Index of the first item equal to `s` without regard to case
// (KLIBCUnicodeUTF8StrCaseCmp), else -1.
int KLIBCSzListCaseFind(const KLIBSZLIST* list, const char* s);
// Removes item i, keeping the order of the rest. 0 on success, non-zero when
// i is out of range.
int KLIBCSzListRemove(KLIBSZLIST* list, int i);
// Releases the list and its items; accepts null.
void KLIBCSzListFree(KLIBSZLIST* list);
// Empties the list, keeping its room; it no longer counts as read.
void KLIBCSzListClear(KLIBSZLIST* list);

}  // extern "C"
