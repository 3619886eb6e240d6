#include "store/Events.h"

#include <chrono>

#include "store/Db.h"

namespace kova::accounts {

Status InsertEvent(sqlite3* db, const EventRow& row) {
  Stmt s;
  KOVA_TRY(Prepare(db,
                   "INSERT INTO events(time_ms, caller, facility, level, event, t1, t2, t3, t4) "
                   "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   &s));
  if (row.time_ms)
    BindInt(s.get(), 1, *row.time_ms);
  else
    sqlite3_bind_null(s.get(), 1);
  BindText(s.get(), 2, row.caller);
  BindInt(s.get(), 3, row.facility);
  BindInt(s.get(), 4, row.level);
  BindInt(s.get(), 5, row.event);
  for (int i = 0; i < 4; ++i) BindText(s.get(), 6 + i, row.texts[i]);
  return Exec(s.get());
}

Status ReadEventRows(sqlite3* db, std::optional<int64_t> since_ms, int64_t limit,
                     std::vector<EventRow>* out) {
  // The last `limit` rows are found newest first, then given oldest first.
  Stmt s;
  KOVA_TRY(Prepare(db,
                   "SELECT time_ms, caller, facility, level, event, t1, t2, t3, t4 FROM ("
                   " SELECT * FROM events WHERE ?1 IS NULL OR time_ms >= ?1"
                   " ORDER BY id DESC LIMIT ?2) ORDER BY id",
                   &s));
  if (since_ms)
    BindInt(s.get(), 1, *since_ms);
  else
    sqlite3_bind_null(s.get(), 1);
  BindInt(s.get(), 2, limit < 0 ? -1 : limit);
  out->clear();
  for (bool row = true;;) {
    KOVA_TRY(Step(s.get(), &row));
    if (!row) return Status::Ok();
    EventRow e;
    if (sqlite3_column_type(s.get(), 0) != SQLITE_NULL) e.time_ms = sqlite3_column_int64(s.get(), 0);
    e.caller = ColumnText(s.get(), 1);
    e.facility = sqlite3_column_int64(s.get(), 2);
    e.level = sqlite3_column_int64(s.get(), 3);
    e.event = static_cast<uint32_t>(sqlite3_column_int64(s.get(), 4));
    for (int i = 0; i < 4; ++i) e.texts[i] = ColumnText(s.get(), 5 + i);
    out->push_back(std::move(e));
  }
}

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace kova::accounts
