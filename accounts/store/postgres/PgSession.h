// A PostgreSQL server as the store, shared by several appliances: one libpq
// connection per thread, statements prepared once per connection by text,
// parameters and results as text. A write transaction first takes one
// transaction-scoped advisory lock, so the rules checked inside it (the
// group limit, the next gid, the counts) hold across machines. A dropped
// connection fails the request with 0x0300; the next call connects again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "store/Db.h"

namespace kova::accounts {

// Refuses an address that carries a password (it would show on command
// lines and in process lists): the password comes from the passfile the
// address names or from ~/.pgpass. "" when the address is acceptable.
std::string ServerAddressProblem(const std::string& uri);

// Connects and lays out the tables in a database that holds none; refuses a
// database that holds other tables, or a store of another schema version.
Status OpenPgSession(const std::string& uri, uint64_t generation, std::unique_ptr<Session>* out);

}  // namespace kova::accounts
