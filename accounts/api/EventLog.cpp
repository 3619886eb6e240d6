// Reading the event log.
#include "kova/accounts/Events.h"
#include "kova/klib_error.h"
#include "names/Fold.h"
#include "store/Db.h"
#include "store/Events.h"
#include "store/ReadSnapshot.h"

namespace kova::accounts {

namespace {

struct EventWords {
  uint32_t event;
  const char* words;
  int name_texts;  // how many leading texts are names (a description is not)
};

// The events the group module writes. Renamed: the old and the new name;
// description changed: the name, then the description.
constexpr EventWords kEventWords[] = {
    {0x11800600, "group deleted", 1},   {0x11800601, "group created", 1},
    {0x11800602, "group renamed", 2},   {0x11800603, "group description changed", 1},
    {0x11800800, "member added", 2},    {0x11800801, "member removed", 2},
};

const EventWords* FindWords(uint32_t event) {
  for (const EventWords& w : kEventWords)
    if (w.event == event) return &w;
  return nullptr;
}

Event ToEvent(EventRow&& r) {
  Event e;
  e.has_time = r.time_ms.has_value();
  e.time_ms = r.time_ms.value_or(0);
  e.caller = std::move(r.caller);
  e.event = r.event;
  for (int i = 0; i < 4; ++i) e.texts[i] = std::move(r.texts[i]);
  return e;
}

// Whether a name among the event's texts holds `folded` (folded already).
// An unknown event's texts are all searched: better found than hidden.
bool NamesContain(const EventRow& r, const std::string& folded) {
  const EventWords* w = FindWords(r.event);
  const int names = w ? w->name_texts : 4;
  for (int t = 0; t < names; ++t)
    if (Fold(r.texts[t]).find(folded) != std::string::npos) return true;
  return false;
}

// Names are folded here, not in SQL: the fold is the library's own
// (utf8proc), and the log keeps no fold columns.
Status FilteredPage(Session* db, const EventQuery& q, EventPage* page) {
  const std::string folded = Fold(q.substr);
  return EachEventNewestFirst(db, [&](EventRow&& r) {
    if (!NamesContain(r, folded)) return;
    const int64_t at = page->total++;
    if (at >= q.offset && at - q.offset < q.limit) page->events.push_back(ToEvent(std::move(r)));
  });
}

Status Page(Session* db, const EventQuery& q, EventPage* page) {
  if (!q.substr.empty()) return FilteredPage(db, q, page);
  std::vector<EventRow> rows;
  KOVA_TRY(ReadEventPage(db, q.offset, q.limit, &rows, &page->total));
  for (EventRow& r : rows) page->events.push_back(ToEvent(std::move(r)));
  return Status::Ok();
}

}  // namespace

int ReadEvents(bool has_since, int64_t since_ms, int64_t limit, std::vector<Event>* out,
               std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  if (!out) {
    *error = "no output given";
    return KLIB_ERR_PARAM;
  }
  Session* db = nullptr;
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
  for (EventRow& r : rows) out->push_back(ToEvent(std::move(r)));
  return 0;
}

int ListEvents(const EventQuery& query, EventPage* page, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  if (!page || query.offset < 0 || query.limit < 0) {
    *error = "offset and limit must not be negative";
    return KLIB_ERR_PARAM;
  }
  *page = EventPage();
  Session* db = nullptr;
  Status s = Connection(&db);
  ReadSnapshot snapshot;
  if (s.ok()) s = snapshot.Begin(db);
  if (s.ok()) s = Page(db, query, page);
  if (!s.ok()) {
    *page = EventPage();
    *error = "cannot read the store: " + s.message();
    return s.number();
  }
  return 0;
}

const char* EventName(uint32_t event) {
  const EventWords* w = FindWords(event);
  return w ? w->words : nullptr;
}

}  // namespace kova::accounts
