// The writers of the event log and of service reloads, and the batching of
// one request's rows (kova/accounts/RequestLog.h).
#pragma once

#include <cstdint>
#include <vector>

#include "store/Db.h"
#include "store/Events.h"
#include "store/Status.h"

namespace kova::accounts {

// Writes `event`, or keeps it for the end of this thread's request scope.
Status LogEvent(EventRow event);

// Writes a reload of service `type`, or keeps it likewise.
Status LogReload(int type);

// Appends one reload row inside the caller's transaction. The one writer
// of `reloads` (import included).
Status InsertReload(Session* db, int64_t type);

}  // namespace kova::accounts
