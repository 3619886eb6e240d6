// The host's own read-only route over the store's event log:
// POST /api/KOVA.Host.Events/1/list with "offset", "limit" and "substr".
#pragma once

#include "kova/webapi.h"

namespace kova::host {

// Rows for Router::AddTable, closed by the all-zero row.
const APIMethodEntry* EventsTable();

}  // namespace kova::host
