// The event log's rows: the one writer and the one reader of `events`.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/Db.h"
#include "store/Status.h"

namespace kova::accounts {

struct EventRow {
  std::optional<int64_t> time_ms;  // UTC milliseconds; absent for events kept from before times were recorded
  std::string caller;              // who asked for the change; "" when unknown
  int64_t facility = 2;
  int64_t level = 1;
  uint32_t event = 0;
  std::string texts[4];
};

// Appends one row. Every event, written by a request or by an import, goes
// through here.
Status InsertEvent(Session* db, const EventRow& row);

// The events in the order they were written. With `since_ms`, only those at
// or after it (events without a time are left out); with `limit` >= 0, only
// the last `limit` of them.
Status ReadEventRows(Session* db, std::optional<int64_t> since_ms, int64_t limit,
                     std::vector<EventRow>* out);

// The events newest first: after skipping `offset`, `limit` of them (-1 for
// all); *total counts every event.
Status ReadEventPage(Session* db, int64_t offset, int64_t limit, std::vector<EventRow>* out,
                     int64_t* total);

// Hands every event to `row`, newest first, for a filter that SQL cannot do.
Status EachEventNewestFirst(Session* db, const std::function<void(EventRow&&)>& row);

// Now, in UTC milliseconds since 1970.
int64_t NowMs();

}  // namespace kova::accounts
