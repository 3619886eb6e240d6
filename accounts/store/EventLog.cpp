// Reads the event log newest first, a page at a time.
#include <sqlite3.h>

#include "kova/accounts/Events.h"
#include "kova/klib_error.h"
#include "names/Fold.h"
#include "store/Db.h"
#include "store/EventWords.h"
#include "store/ReadSnapshot.h"

namespace kova::accounts {

namespace {

constexpr char kCount[] = "SELECT count(*) FROM events";
constexpr char kPage[] =
    "SELECT id, event, t1, t2, t3, t4 FROM events ORDER BY id DESC LIMIT ?1 OFFSET ?2";
constexpr char kAll[] = "SELECT id, event, t1, t2, t3, t4 FROM events ORDER BY id DESC";

// Expects the column order that kPage and kAll share: id, event, then t1 to t4 in columns 2 to 5.
// A change to either SELECT must be made in both and here.
EventEntry ReadEntry(sqlite3_stmt* s) {
  EventEntry e;
  e.id = sqlite3_column_int64(s, 0);
  e.event = static_cast<uint32_t>(sqlite3_column_int64(s, 1));
  for (int t = 0; t < 4; ++t) e.texts[t] = ColumnText(s, 2 + t);
  return e;
}

// `folded` must already have gone through Fold, since each text is folded before the search. Only
// the leading name texts count: for 0x11800603 that is one, so a word found only in the new
// description is no match.
bool NamesContain(const EventEntry& e, const std::string& folded) {
  const int names = EventNameTexts(e.event);
  for (int t = 0; t < names; ++t)
    if (Fold(e.texts[t]).find(folded) != std::string::npos) return true;
  return false;
}

Status Unfiltered(sqlite3* db, const EventQuery& q, EventPage* page) {
  Stmt count;
  KOVA_TRY(Prepare(db, kCount, &count));
  bool row = false;
  KOVA_TRY(Step(count.get(), &row));
  page->total = row ? sqlite3_column_int64(count.get(), 0) : 0;
  Stmt s;
  KOVA_TRY(Prepare(db, kPage, &s));
  BindInt(s.get(), 1, q.limit);
  BindInt(s.get(), 2, q.offset);
  for (;;) {
    KOVA_TRY(Step(s.get(), &row));
    if (!row) return Status::Ok();
    page->events.push_back(ReadEntry(s.get()));
  }
}

// Names are folded here, not in SQL: the fold is the library's own (utf8proc),
// and the log keeps no fold columns.
Status Filtered(sqlite3* db, const EventQuery& q, EventPage* page) {
  // Folded once here; NamesContain folds the texts of each row.
  const std::string folded = Fold(q.substr);
  Stmt s;
  KOVA_TRY(Prepare(db, kAll, &s));
  for (bool row = true;;) {
    KOVA_TRY(Step(s.get(), &row));
    if (!row) return Status::Ok();
    EventEntry e = ReadEntry(s.get());
    if (!NamesContain(e, folded)) continue;
    // Every match raises the total, so the loop runs to the end of the log even after the page is
    // full. With offset 2 and limit 2, matches 2 and 3 (counted from 0) are kept and match 4 is
    // only counted.
    const int64_t at = page->total++;
    if (at >= q.offset && at - q.offset < q.limit) page->events.push_back(std::move(e));
  }
}

}  // namespace

int ListEvents(const EventQuery& query, EventPage* page, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  if (!page || query.offset < 0 || query.limit < 0) {
    *error = "offset and limit must not be negative";
    return KLIB_ERR_PARAM;
  }
  *page = EventPage();
  sqlite3* db = nullptr;
  Status s = Connection(&db);
  // Unfiltered counts and selects in two statements; the snapshot, held until return, makes the
  // total and the rows describe the same log.
  ReadSnapshot snapshot;
  if (s.ok()) s = snapshot.Begin(db);
  if (s.ok()) s = query.substr.empty() ? Unfiltered(db, query, page) : Filtered(db, query, page);
  if (!s.ok()) {
    *page = EventPage();
    *error = "cannot read the event log: " + s.message();
    return s.number();
  }
  return 0;
}

}  // namespace kova::accounts
