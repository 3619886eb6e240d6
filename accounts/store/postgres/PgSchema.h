// The store's tables on PostgreSQL: the same tables, columns and version as
// the SQLite store's, in PostgreSQL's words, plus the few functions the
// store's SQL uses that PostgreSQL names differently.
#pragma once

#include "store/Db.h"

namespace kova::accounts {

// Lays out the tables in a database that holds none (under the writers'
// lock, so concurrent first connections make them once), refuses one that
// holds other tables, upgrades a store of an older version (once, under the
// same lock) and refuses one of a version this library does not know.
Status EnsurePgSchema(Session* db);

// Inside a write transaction: the counting triggers stop counting for this
// transaction only, and count again (store/RowCounts.h: the counts are then
// taken once, before the on).
extern const char* const kCountsOffSql;
extern const char* const kCountsOnSql;

}  // namespace kova::accounts
