// The store's configuration, one key at a time, for the kova-accounts tool
// and the tests. Only known keys are taken (their table is
// accounts/config/ConfigKeys.cpp); each change is one transaction that touches
// nothing else.
//
// Each returns 0, or a library error number with a message in *error
// (KLIB_ERR_PARAM, 0x0200, for an unknown key or a value its key refuses).
// Thread-safe; they work on the store in force (Setup.h).
#pragma once

#include <string>
#include <vector>

namespace kova::accounts {

struct ConfigEntry {
  std::string key;
  std::string value;    // the stored value, else the default, else ""
  bool set = false;     // stored in the store
  bool known = true;    // false for a key an import stored that no code reads
  std::string derived;  // unset keys whose default follows another: how
};

// Judges a key, and a value for it, without touching any store.
int CheckConfigKey(const std::string& key, std::string* error);
int CheckConfigSetting(const std::string& key, const std::string& value, std::string* error);

int ConfigGet(const std::string& key, ConfigEntry* out, std::string* error);
int ConfigSet(const std::string& key, const std::string& value, std::string* error);
// Unsetting a key that is not set succeeds and writes nothing.
int ConfigUnset(const std::string& key, std::string* error);
// Every known key in the table's order, then stored keys no code knows.
int ConfigList(std::vector<ConfigEntry>* out, std::string* error);

}  // namespace kova::accounts
