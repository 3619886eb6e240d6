// Opens a session of the engine a store address names: a libpq URI
// ("postgresql://...") names a PostgreSQL server, anything else an SQLite
// file. The one place that tells the engines apart by address.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "store/Db.h"

namespace kova::accounts {

// True when `store` names a server rather than a file.
bool IsServerStore(const std::string& store);

Status OpenSession(const std::string& store, uint64_t generation, std::unique_ptr<Session>* out);

}  // namespace kova::accounts
