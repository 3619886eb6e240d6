// The rows of `config`: the one writer, for the config commands and import.
#pragma once

#include <string>

#include "store/Db.h"
#include "store/Status.h"

namespace kova::accounts {

// Sets `key` to `value` (replacing a stored value) inside the caller's
// transaction; the value is not judged here.
Status WriteConfigRow(Session* db, const std::string& key, const std::string& value);

// Removes `key` inside the caller's transaction; an unset key is no error.
Status DeleteConfigRow(Session* db, const std::string& key);

}  // namespace kova::accounts
