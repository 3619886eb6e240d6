// The store's event log as people read it: newest first, paged, filtered by
// a part of a group or user name, each event number in words. For the host's
// event route and the kova-accounts tool. Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kova::accounts {

// "group created", "member added", ...; "event 0x11800999" for a number
// without words. The one table of event words.
std::string EventWords(uint32_t event);

struct EventQuery {
  int64_t offset = 0;   // events to skip, newest first; >= 0
  int64_t limit = 50;   // at most this many; >= 0
  std::string substr;   // "" for all; else a part of a name, without regard to case
};

struct EventEntry {
  int64_t id = 0;
  uint32_t event = 0;
  std::string texts[4];
};

struct EventPage {
  std::vector<EventEntry> events;  // newest first
  int64_t total = 0;               // every event that matches, on all pages
};

// Fills *page from one consistent view of the log. Returns 0, or a library
// error number with a message in *error (KLIB_ERR_PARAM for a negative
// offset or limit).
int ListEvents(const EventQuery& query, EventPage* page, std::string* error);

}  // namespace kova::accounts
