// The valid local administrators: enabled local users listed in
// "administrators" (membership by caseless name).
#pragma once

#include <cstdint>

#include "store/Db.h"
#include "store/Status.h"

namespace kova::accounts {

// How many there are, as the caller's session sees the store (its own
// transaction's writes included).
Status CountValidAdmins(Session* db, int64_t* count);

}  // namespace kova::accounts
