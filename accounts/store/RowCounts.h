// Row counts kept in the store (table row_counts), so totals and the group
// limit cost one indexed read, not a count(*) over every row.
//
// Triggers on the counted tables keep each count in the same transaction
// as every insert and delete, whoever writes (the library, import, bulk SQL
// of a test or benchmark), so a count never disagrees with count(*), not
// even after a crash. A store from before the counts gets them when its
// schema is upgraded (store/Schema.cpp).
#pragma once

#include <cstdint>

#include "store/Db.h"
#include "store/Status.h"

namespace kova::accounts {

// Counted: the three kinds of groups ("groups", "domain_groups",
// "ldap_groups") and of users ("users", "domain_users", "ldap_users").

// The kept count of rows of `table`, one of those.
Status ReadRowCount(Session* db, const char* table, int64_t* count);

// Sets every kept count from count(*): for a store that had none.
Status RecountRows(Session* db);

// Around a write of very many rows in one transaction (an import, whole or
// merged). On PostgreSQL each per-row count update lengthens the one counts
// row's version chain within the transaction, so n rows cost n^2/2 steps;
// there the counting triggers skip this transaction's rows in between (a
// transaction-local setting: no table lock, other machines' reads go on)
// and the counts are taken once at the resume. SQLite keeps counting per
// row, which costs it nothing.
inline Status PauseRowCounts(Session* db) { return db->PauseRowCounts(); }
inline Status ResumeRowCounts(Session* db) { return db->ResumeRowCounts(); }

}  // namespace kova::accounts
