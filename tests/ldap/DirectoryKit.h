// Helpers of the directory tests: a store pointed at a test slapd with the
// documented `config set` lines, `ldap refresh` / `ldap status` through the
// built tool, and the store's cache tables read directly (StoreView).
#pragma once

#include <gtest/gtest.h>
#include <json/value.h>

#include <string>
#include <vector>

#include "Slapd.h"
#include "StoreView.h"
#include "TempStore.h"

namespace kova::test::directory {

inline CliResult Tool(const TempStore& store, std::vector<std::string> args) {
  std::vector<std::string> all{"--store", store.store_path(), "--root", store.root()};
  all.insert(all.end(), args.begin(), args.end());
  return RunCli(all);
}

inline void Set(const TempStore& store, const std::string& key, const std::string& value) {
  CliResult r = Tool(store, {"config", "set", key, value});
  EXPECT_EQ(r.status, 0) << key << ": " << r.err;
}

// The lines the README gives, for this server.
inline void PointAt(const TempStore& store, const Slapd& slapd) {
  Set(store, "ldap.uri", slapd.uri());
  Set(store, "ldap.bind_dn", Slapd::kReaderDn);
  Set(store, "ldap.secret_file", slapd.secret_file());
  Set(store, "ldap.base_dn", Slapd::kSuffix);
}

inline CliResult Refresh(const TempStore& store) { return Tool(store, {"ldap", "refresh"}); }

// The "+a ~c -r" part of a successful refresh line.
inline std::string Changes(const CliResult& r) {
  size_t semi = r.out.find("; ");
  size_t end = r.out.find(';', semi + 2);
  if (semi == std::string::npos || end == std::string::npos) return "(no changes in: " + r.out + ")";
  return r.out.substr(semi + 2, end - semi - 2);
}

inline Json::Value Status(const TempStore& store) {
  CliResult r = Tool(store, {"ldap", "status"});
  EXPECT_EQ(r.status, 0) << r.err;
  return ParseJson(r.out);
}

// Rows of a query on the store (either engine), each row's columns joined
// with "|".
inline std::vector<std::string> Rows(const TempStore& store, const std::string& sql) {
  StoreView view(store.store_path());
  return view.Lines(sql);
}

}  // namespace kova::test::directory
