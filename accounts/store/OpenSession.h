// Opens a session of the engine a store address names: a libpq URI
// ("postgresql://...") names a PostgreSQL server, anything else an SQLite
// file. The one place that tells the engines apart by address.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kova/accounts/Setup.h"
#include "store/Db.h"

namespace kova::accounts {

Status OpenSession(const std::string& store, uint64_t generation, std::unique_ptr<Session>* out);

}  // namespace kova::accounts
