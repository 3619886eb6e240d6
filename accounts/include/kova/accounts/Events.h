// Who makes the library's calls, and the event log they leave. Not a
// platform interface: the host names each request's caller, the
// kova-accounts tool reads the log.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kova::accounts {

// Sets the caller recorded with every event this thread writes from now on
// ("" for none) and returns the one it replaces. Thread-safe (per thread).
std::string ExchangeCaller(std::string caller);

// Names this thread's caller for its lifetime, then restores the previous one.
class CallerScope {
 public:
  explicit CallerScope(std::string caller) : previous_(ExchangeCaller(std::move(caller))) {}
  ~CallerScope() { ExchangeCaller(std::move(previous_)); }
  CallerScope(const CallerScope&) = delete;
  CallerScope& operator=(const CallerScope&) = delete;

 private:
  std::string previous_;
};

struct Event {
  bool has_time = false;  // false for events kept from before times were recorded
  int64_t time_ms = 0;    // UTC milliseconds since 1970
  std::string caller;     // "" when unknown
  uint32_t event = 0;     // the event number
  std::string texts[4];
};

// The events of the store in force, oldest first: those at or after
// `since_ms` when `has_since`, and of those the last `limit` when `limit` >= 0.
// Returns 0, or a library error number with a message in *error.
int ReadEvents(bool has_since, int64_t since_ms, int64_t limit, std::vector<Event>* out,
               std::string* error);

struct EventQuery {
  int64_t offset = 0;   // events to skip, newest first; >= 0
  int64_t limit = 50;   // at most this many; >= 0
  std::string substr;   // "" for all; else a part of a group or user name, without regard to case
};

struct EventPage {
  std::vector<Event> events;  // newest first
  int64_t total = 0;          // every event that matches, on all pages
};

// One page of the log for people to read, from one consistent view of it.
// Returns 0, or a library error number with a message in *error
// (KLIB_ERR_PARAM for a negative offset or limit).
int ListEvents(const EventQuery& query, EventPage* page, std::string* error);

// "2026-12-23T10:00:00.123Z".
std::string FormatEventTime(int64_t time_ms);

// Reads "2026-12-23T10:00:00.123Z", without the milliseconds, without the
// "Z", or just a day ("2026-12-23", its midnight); all UTC. False for
// anything else.
bool ParseEventTime(const std::string& text, int64_t* time_ms);

// What an event number means, in words ("group created"); null for a number
// the module does not write.
const char* EventName(uint32_t event);

}  // namespace kova::accounts
