// The configuration keys the store knows: one row each, with the kind of value
// it takes and its default. `kova-accounts config` refuses any other key and
// any value its kind does not allow; readers take defaults from here.
#pragma once

#include <string>

#include "store/Status.h"

namespace kova::accounts {

enum class ValueKind {
  kText,            // any text without control characters
  kWholeNumber,     // 0 .. 2^31-1, decimal digits only
  kPositiveNumber,  // 1 .. 2^31-1
  kId,              // a uid or gid: 0 .. 4294967294 (4294967295 means "any")
  kBoolean,         // "true" or "false"
  kChoice,          // one of `choices`, "|"-separated
  kAbsolutePath,    // starts with "/"
  kLdapUri,         // ldap://, ldaps:// or ldapi:// URL
  kDn,              // an LDAP distinguished name
  kFilter,          // an LDAP search filter in parentheses
  kDomain,          // the text after "@" in a name: no "@", "\", space or control
};

struct ConfigKey {
  const char* name;
  ValueKind kind;
  const char* fallback;  // the value in force when unset; nullptr: none
  const char* choices;   // kChoice only
  const char* derived;   // when the default follows another key: how; else nullptr
};

// The known key `name`, or nullptr.
const ConfigKey* FindConfigKey(const std::string& name);

// Every known key, ending in a row with a null name.
const ConfigKey* ConfigKeys();

// The default of a known key ("" when it has none).
std::string ConfigDefault(const char* name);

// KLIB_ERR_PARAM naming the key unless `value` suits `key`'s kind; an unknown
// key is refused the same way.
Status CheckConfigValue(const std::string& key, const std::string& value);

}  // namespace kova::accounts
