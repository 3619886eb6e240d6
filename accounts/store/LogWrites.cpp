#include "store/LogWrites.h"

#include <algorithm>
#include <utility>

#include "kova/accounts/RequestLog.h"
#include "nss/Export.h"
#include "store/Db.h"

namespace kova::accounts {

namespace {

struct Pending {
  int depth = 0;  // open request scopes
  std::vector<EventRow> events;
  std::vector<int> reloads;
};

thread_local Pending tPending;

// The service reload that every change of local groups asks for.
constexpr int kAccountsReload = 8;

// Events, then reloads, in one transaction. A request's reloads are stored
// here and only here (import copies rows through InsertReload), so what
// must follow a committed reload of type 8 follows the Commit below.
Status Write(const std::vector<EventRow>& events, const std::vector<int>& reloads) {
  if (events.empty() && reloads.empty()) return Status::Ok();
  Session* db = nullptr;
  KOVA_TRY(Connection(&db));
  Transaction tx;
  KOVA_TRY(tx.Begin(db));
  for (const EventRow& e : events) KOVA_TRY(InsertEvent(db, e));
  for (int type : reloads) KOVA_TRY(InsertReload(db, type));
  KOVA_TRY(tx.Commit());
  // The machine's view of the local groups follows the committed change.
  if (std::find(reloads.begin(), reloads.end(), kAccountsReload) != reloads.end())
    nss::ExportAfterReload();
  return Status::Ok();
}

}  // namespace

Status LogEvent(EventRow event) {
  if (tPending.depth > 0) {
    tPending.events.push_back(std::move(event));
    return Status::Ok();
  }
  return Write({std::move(event)}, {});
}

Status LogReload(int type) {
  if (tPending.depth > 0) {
    tPending.reloads.push_back(type);
    return Status::Ok();
  }
  return Write({}, {type});
}

Status InsertReload(Session* db, int64_t type) {
  Stmt s;
  KOVA_TRY(Prepare(db, "INSERT INTO reloads(type) VALUES(?)", &s));
  BindInt(s.get(), 1, type);
  return ExecLater(s.get());
}

void BeginRequestLog() { ++tPending.depth; }

int EndRequestLog() {
  if (tPending.depth == 0 || --tPending.depth > 0) return 0;
  std::vector<EventRow> events = std::move(tPending.events);
  std::vector<int> reloads = std::move(tPending.reloads);
  tPending.events.clear();
  tPending.reloads.clear();
  const Status s = Write(events, reloads);
  return s.ok() ? 0 : s.number();
}

}  // namespace kova::accounts
