// The advisory locks that every machine and tool writing to one PostgreSQL
// store takes: their keys are part of the store's contract, since a writer
// that took another key would exclude nobody.
#pragma once

// Held by every write transaction until it ends, so "maxgroups", the next
// gid and the row counts hold across machines.
#define KOVA_PG_WRITE_LOCK "SELECT pg_advisory_xact_lock(1802466913)"

// Held by a directory refresh for its whole run, on its own connection (the
// server drops it with the connection).
#define KOVA_PG_TAKE_REFRESH_LOCK "SELECT pg_advisory_lock(1802466914)"
#define KOVA_PG_DROP_REFRESH_LOCK "SELECT pg_advisory_unlock(1802466914)"
