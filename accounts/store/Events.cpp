/*
 * Stores event rows and reads them back, either as a list or one at a time through a callback. The
 * readers prepare a SELECT, bind its window where it has one, and leave the stepping to EachRow,
 * which turns columns into an EventRow by position. Order comes from id and not from time, because
 * a row's time may be NULL.
 */
#include "store/Events.h"

#include <chrono>

#include "store/Db.h"

namespace kova::accounts {

namespace {

// Every reader selects the columns in the order EachRow reads them.
constexpr char kSinceOldestFirst[] =
    "SELECT time_ms, caller, facility, level, event, t1, t2, t3, t4 FROM ("
    " SELECT * FROM events WHERE time_ms >= ?1 OR ?1 IS NULL"
    " ORDER BY id DESC LIMIT ?2) AS latest ORDER BY id";
constexpr char kPageNewestFirst[] =
    "SELECT time_ms, caller, facility, level, event, t1, t2, t3, t4 FROM events "
    "ORDER BY id DESC LIMIT ?1 OFFSET ?2";
constexpr char kAllNewestFirst[] =
    "SELECT time_ms, caller, facility, level, event, t1, t2, t3, t4 FROM events "
    "ORDER BY id DESC";

// Steps `s` to its end, handing each row to `row`.
Status EachRow(Statement* s, const std::function<void(EventRow&&)>& row) {
  for (bool more = true;;) {
    KOVA_TRY(Step(s, &more));
    if (!more) return Status::Ok();
    EventRow e;
    // A NULL time stays nullopt; read as 0 it would pass for the first moment of 1970.
    if (!ColumnIsNull(s, 0)) e.time_ms = ColumnInt(s, 0);
    e.caller = ColumnText(s, 1);
    e.facility = ColumnInt(s, 2);
    e.level = ColumnInt(s, 3);
    e.event = static_cast<uint32_t>(ColumnInt(s, 4));
    for (int i = 0; i < 4; ++i) e.texts[i] = ColumnText(s, 5 + i);
    row(std::move(e));
  }
}

}  // namespace

// The id is not given, so the database assigns it; the readers' order rests on it.
Status InsertEvent(Session* db, const EventRow& row) {
  Stmt s;
  KOVA_TRY(Prepare(db,
                   "INSERT INTO events(time_ms, caller, facility, level, event, t1, t2, t3, t4) "
                   "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   &s));
  if (row.time_ms)
    BindInt(s.get(), 1, *row.time_ms);
  else
    BindNull(s.get(), 1);
  BindText(s.get(), 2, row.caller);
  BindInt(s.get(), 3, row.facility);
  BindInt(s.get(), 4, row.level);
  BindInt(s.get(), 5, row.event);
  for (int i = 0; i < 4; ++i) BindText(s.get(), 6 + i, row.texts[i]);
  return ExecLater(s.get());
}

// With ids 1 to 5 and a limit of 2, the inner SELECT picks 5 and 4, and the outer one hands them
// over as 4, 5.
Status ReadEventRows(Session* db, std::optional<int64_t> since_ms, int64_t limit,
                     std::vector<EventRow>* out) {
  // The last `limit` rows are found newest first, then given oldest first.
  Stmt s;
  KOVA_TRY(Prepare(db, kSinceOldestFirst, &s));
  // A bound NULL makes `?1 IS NULL` true and admits every row. With a real bound, a NULL time_ms
  // compares as NULL, so rows without a time drop out.
  if (since_ms)
    BindInt(s.get(), 1, *since_ms);
  else
    BindNull(s.get(), 1);
  BindLimit(s.get(), 2, limit);
  out->clear();
  return EachRow(s.get(), [out](EventRow&& e) { out->push_back(std::move(e)); });
}

// Count and page are separate statements and no snapshot is begun here; a caller that needs them
// to agree under concurrent writes must hold one.
Status ReadEventPage(Session* db, int64_t offset, int64_t limit, std::vector<EventRow>* out,
                     int64_t* total) {
  Stmt count;
  KOVA_TRY(Prepare(db, "SELECT count(*) FROM events", &count));
  bool row = false;
  KOVA_TRY(Step(count.get(), &row));
  *total = row ? ColumnInt(count.get(), 0) : 0;
  Stmt s;
  KOVA_TRY(Prepare(db, kPageNewestFirst, &s));
  BindLimit(s.get(), 1, limit);
  BindInt(s.get(), 2, offset);
  out->clear();
  return EachRow(s.get(), [out](EventRow&& e) { out->push_back(std::move(e)); });
}

Status EachEventNewestFirst(Session* db, const std::function<void(EventRow&&)>& row) {
  Stmt s;
  KOVA_TRY(Prepare(db, kAllNewestFirst, &s));
  return EachRow(s.get(), row);
}

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace kova::accounts
