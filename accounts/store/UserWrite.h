// The rows of local users: the one writer of `users`, shared by the user
// commands and import.
#pragma once

#include <cstdint>
#include <string>

#include "store/Db.h"
#include "store/Status.h"

namespace kova::accounts {

// Inserts one local user inside the caller's transaction. A name (caseless)
// or uid in use fails with KLIB_ERR_EXISTS.
Status InsertLocalUserRow(Session* db, const std::string& name, uint32_t uid,
                          const std::string& description, bool enabled);

}  // namespace kova::accounts
