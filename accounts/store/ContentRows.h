// The rows that only a whole-store write touches: the state flags, the
// injected failures, and the clearing of every content table before a
// replacement. Each works inside the caller's transaction.
#pragma once

#include <cstdint>
#include <string>

#include "store/Db.h"
#include "store/Status.h"

namespace kova::accounts {

// Sets the state flag `key` ("ldap_bound", "domain_joined", ...).
Status WriteStateFlag(Session* db, const std::string& key, bool value);

// Makes the library function `name` fail with `number` (after `after`
// results of an enumeration, or at once for -1), replacing what was set.
Status WriteFailureRow(Session* db, const std::string& name, int64_t number, int64_t after);

// Deletes every row of every content table (store/Schema.h kDataTables).
Status ClearContentTables(Session* db);

}  // namespace kova::accounts
