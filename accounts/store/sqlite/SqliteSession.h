// The embedded engine: one SQLite file shared by every thread and process.
// WAL, foreign keys on, a busy wait of up to 10 s; writes BEGIN IMMEDIATE.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "store/Db.h"

namespace kova::accounts {

// Opens the file at `path` (never through a symlink) and lays out or
// upgrades its tables.
Status OpenSqliteSession(const std::string& path, uint64_t generation,
                         std::unique_ptr<Session>* out);

}  // namespace kova::accounts
