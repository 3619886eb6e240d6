// Fills a store made by `kova-accounts init` for benchmarks: `groups` local
// groups "g0000000".. (numbers from 1000 up, description "group N"), and when
// `members` > 0 as many local users "u0000000".. (numbers from 100000 up),
// all members of group "many" (number 999; it sorts after the "g" groups, so
// no page that a benchmark lists carries its members), plus the user
// "extra", a member of no group. "maxgroups" is set far above what
// benchmarks create.
//
// Groups and users go in as bulk SQL (one INSERT ... SELECT over a counter,
// 10^6 rows in seconds). The member list goes through the library's own
// group write, so the rows carry whatever positions the store gives them.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kova/account.h"
#include "kova/accounts/Setup.h"
#include "kova/klib_error.h"

namespace kova::bench {

inline std::string GroupName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "g%07d", i);
  return name;
}

inline std::string UserName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "u%07d", i);
  return name;
}

inline void SeedStore(const std::string& path, int groups, int members) {
  sqlite3* db = nullptr;
  auto die = [&](const char* what) {
    std::fprintf(stderr, "seed: %s: %s\n", what, db ? sqlite3_errmsg(db) : "");
    std::exit(1);
  };
  auto exec = [&](const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) die(sql);
  };
  // Runs `sql` with ?1 bound to `n`: the counter's length.
  auto bulk = [&](const char* sql, int n) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) die(sql);
    sqlite3_bind_int(s, 1, n);
    if (sqlite3_step(s) != SQLITE_DONE) die(sql);
    sqlite3_finalize(s);
  };
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) die("open");
  sqlite3_busy_timeout(db, 10000);
  exec("PRAGMA foreign_keys=ON");
  exec("BEGIN IMMEDIATE");
  exec("INSERT OR REPLACE INTO config(key, value) VALUES('maxgroups', '100000000')");
  bulk("WITH RECURSIVE c(i) AS (SELECT 0 WHERE ?1 > 0 UNION ALL"
       " SELECT i + 1 FROM c WHERE i + 1 < ?1)"
       " INSERT INTO groups(name, fold, gid, description)"
       " SELECT printf('g%07d', i), printf('g%07d', i), 1000 + i, 'group ' || (1000 + i) FROM c",
       groups);
  if (members > 0) {
    exec("INSERT INTO users(name, fold, uid) VALUES('extra', 'extra', 99999)");
    bulk("WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i + 1 < ?1)"
         " INSERT INTO users(name, fold, uid)"
         " SELECT printf('u%07d', i), printf('u%07d', i), 100000 + i FROM c",
         members);
  }
  exec("COMMIT");
  sqlite3_close(db);
  if (members <= 0) return;

  std::string error;
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  if (kova::accounts::Setup(path, dir, &error) != 0) {
    std::fprintf(stderr, "seed: %s\n", error.c_str());
    std::exit(1);
  }
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(members));
  for (int i = 0; i < members; ++i) names.push_back(UserName(i));
  std::vector<const char*> list;
  list.reserve(names.size() + 1);
  for (const std::string& n : names) list.push_back(n.c_str());
  list.push_back(nullptr);
  GroupRecord* rec = nullptr;
  if (KOVAGroupAlloc(&rec, "many", 999, list.data()) != 0 ||
      KOVALocalAccountGroupSet(nullptr, rec) < 0) {
    std::fprintf(stderr, "seed: cannot store the group \"many\" (0x%04X)\n", KLIBCErrGet());
    std::exit(1);
  }
  KOVAGroupFree(rec);
}

}  // namespace kova::bench
