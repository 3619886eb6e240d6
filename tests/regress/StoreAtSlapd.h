// The regression tests' store pointed at a test slapd, and the tool run on it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Slapd.h"
#include "TempStore.h"

namespace kova::test {

// `kova-accounts` with `args` on `store`.
inline CliResult OnStore(const TempStore& store, std::vector<std::string> args) {
  std::vector<std::string> all{"--store", store.store_path(), "--root", store.root()};
  all.insert(all.end(), args.begin(), args.end());
  return RunCli(all);
}

// Sets the ldap.* keys that make `store` read `slapd`; false after an
// ADD_FAILURE when the tool refuses one.
inline bool PointStoreAt(const TempStore& store, const Slapd& slapd) {
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"ldap.uri", slapd.uri()},
           {"ldap.bind_dn", Slapd::kReaderDn},
           {"ldap.secret_file", slapd.secret_file()},
           {"ldap.base_dn", Slapd::kSuffix}}) {
    CliResult r = OnStore(store, {"config", "set", key, value});
    if (r.status != 0) {
      ADD_FAILURE() << key << ": " << r.err;
      return false;
    }
  }
  return true;
}

}  // namespace kova::test
