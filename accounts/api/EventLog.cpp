// Reading the event log.
#include "kova/accounts/Events.h"
#include "kova/klib_error.h"
#include "store/Db.h"
#include "store/Events.h"
#include "store/ReadSnapshot.h"

namespace kova::accounts {

namespace {

struct EventWords {
  uint32_t event;
  const char* words;
};

// The events the group module writes.
constexpr EventWords kEventWords[] = {
    {0x11800600, "group deleted"},       {0x11800601, "group created"},
    {0x11800602, "group renamed"},       {0x11800603, "group description changed"},
    {0x11800800, "member added"},        {0x11800801, "member removed"},
};

}  // namespace

int ReadEvents(bool has_since, int64_t since_ms, int64_t limit, std::vector<Event>* out,
               std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  if (!out) {
    *error = "no output given";
    return KLIB_ERR_PARAM;
  }
  sqlite3* db = nullptr;
  std::vector<EventRow> rows;
  Status s = Connection(&db);
  ReadSnapshot snapshot;
  if (s.ok()) s = snapshot.Begin(db);
  if (s.ok()) s = ReadEventRows(db, has_since ? std::optional<int64_t>(since_ms) : std::nullopt,
                                limit, &rows);
  if (!s.ok()) {
    *error = "cannot read the store: " + s.message();
    return s.number();
  }
  out->clear();
  out->reserve(rows.size());
  for (EventRow& r : rows) {
    Event e;
    e.has_time = r.time_ms.has_value();
    e.time_ms = r.time_ms.value_or(0);
    e.caller = std::move(r.caller);
    e.event = r.event;
    for (int i = 0; i < 4; ++i) e.texts[i] = std::move(r.texts[i]);
    out->push_back(std::move(e));
  }
  return 0;
}

const char* EventName(uint32_t event) {
  for (const EventWords& w : kEventWords)
    if (w.event == event) return w.words;
  return nullptr;
}

}  // namespace kova::accounts
