// The report of the last export, kept in the store (table nss_status) so
// that `kova-accounts nss status` shows what a host wrote.
#pragma once

#include <json/value.h>

#include <string>

#include "kova/accounts/Nss.h"
#include "store/Db.h"
#include "store/Status.h"

namespace kova::accounts::nss {

Json::Value ReportJson(const NssReport& report);

// Replaces the recorded report, in its own write transaction.
Status RecordReport(Session* db, const NssReport& report);

// The recorded report's JSON text; {"exported": false} when none is.
Status ReadReport(Session* db, std::string* json);

// Now, as "2026-12-24T00:00:00.000Z".
std::string UtcNow();

}  // namespace kova::accounts::nss
