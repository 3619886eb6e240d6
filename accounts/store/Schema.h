// The store's tables. Every name column has a `fold` twin holding the name
// after Unicode case folding (names/Fold.h): caseless lookups, uniqueness,
// order (ORDER BY fold, name) and substring search (instr(fold, ?)) all use it.
#pragma once

#include <cstddef>

#include "store/Db.h"
#include "store/Status.h"

namespace kova::accounts {

// 2: kept row counts (store/RowCounts.h), member positions spread apart
// (store/MemberDiff.h). 3: events keep their time and caller. 4: the directory
// cache keeps entryUUIDs; the refresh outcome (ldap_refresh). 5: a failure
// may strike an enumeration part way ("after"). 6: the directory's
// description, full name, e-mail and manager have fold columns, written by
// the library (store/GroupRows.h), so that both engines fold them alike.
inline constexpr int kSchemaVersion = 6;

// Creates the tables when absent (idempotent), upgrades a store of an older
// version in one transaction, and checks the version.
Status EnsureSchema(Session* db);

// One engine's upgrade from version `from` to the next. It runs inside the
// upgrade's write transaction and may run again over a store it has already
// changed (a column it adds may be there), so a step is safe to repeat.
struct Migration {
  int from;
  Status (*run)(Session* db);
};

// Brings a store up to kSchemaVersion through an engine's `steps`, in one
// write transaction: the version is read again under the writers' lock (a
// connection opening the store at the same time may have upgraded it), each
// step from there on runs in order, and the new version is recorded. A store
// the steps do not lead to kSchemaVersion is refused with nothing written.
Status UpgradeSchema(Session* db, const Migration* steps, size_t count);
template <size_t N>
Status UpgradeSchema(Session* db, const Migration (&steps)[N]) {
  return UpgradeSchema(db, steps, N);
}

// The refusal of a store whose version this library does not know.
Status UnknownSchemaVersion();

// The version a store's meta table names (0 when it names none).
Status ReadSchemaVersion(Session* db, int* version);

// The tables that import replaces and export writes, in dependency order.
extern const char* const kDataTables[];

}  // namespace kova::accounts
