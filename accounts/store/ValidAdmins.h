// The valid local administrators: enabled local users listed in
// "administrators" (membership by caseless name).
#pragma once

#include <sqlite3.h>

#include <cstdint>

#include "store/Status.h"

namespace kova::accounts {

// How many there are, as the caller's connection sees the store (its own
// transaction's writes included).
Status CountValidAdmins(sqlite3* db, int64_t* count);

}  // namespace kova::accounts
