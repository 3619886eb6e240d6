// The event numbers that the group module logs, in words.
#include "store/EventWords.h"

#include <cstdio>

#include "kova/accounts/Events.h"

namespace kova::accounts {

namespace {

struct Words {
  uint32_t event;
  const char* words;
  int name_texts;  // leading texts that are names
};

// Renamed: old and new name; described: the name, then the description.
constexpr Words kWords[] = {
    {0x11800600, "group deleted", 1},   {0x11800601, "group created", 1},
    {0x11800602, "group renamed", 2},   {0x11800603, "description changed", 1},
    {0x11800800, "member added", 2},    {0x11800801, "member removed", 2},
};

const Words* Find(uint32_t event) {
  for (const Words& w : kWords)
    if (w.event == event) return &w;
  return nullptr;
}

}  // namespace

std::string EventWords(uint32_t event) {
  if (const Words* w = Find(event)) return w->words;
  char number[32];
  std::snprintf(number, sizeof number, "event 0x%08X", static_cast<unsigned>(event));
  return number;
}

// An unknown event's texts are all searched: better found than hidden.
int EventNameTexts(uint32_t event) {
  const Words* w = Find(event);
  return w ? w->name_texts : 4;
}

}  // namespace kova::accounts
