// The store's tables. Every name column has a `fold` twin holding the name
// after Unicode case folding (names/Fold.h): caseless lookups, uniqueness,
// order (ORDER BY fold, name) and substring search (instr(fold, ?)) all use it.
#pragma once

#include "store/Db.h"
#include "store/Status.h"

namespace kova::accounts {

// 2: kept row counts (store/RowCounts.h), member positions spread apart
// (store/MemberDiff.h). 3: events keep their time and caller. 4: the directory
// cache keeps entryUUIDs; the refresh outcome (ldap_refresh). 5: a failure
// may strike an enumeration part way ("after").
inline constexpr int kSchemaVersion = 5;

// Creates the tables when absent (idempotent), upgrades a store of an older
// version in one transaction, and checks the version.
Status EnsureSchema(Session* db);

// The version a store's meta table names (0 when it names none).
Status ReadSchemaVersion(Session* db, int* version);

// The tables that import replaces and export writes, in dependency order.
extern const char* const kDataTables[];

}  // namespace kova::accounts
