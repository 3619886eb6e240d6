// Fills a store made by `kova-accounts init` for benchmarks, in one
// transaction of prepared inserts: `groups` local groups "g0000000".. (numbers
// from 1000 up, description "group N"), and when `members` > 0 as many local
// users "u0000000".. (numbers from 100000 up), all members of group "many"
// (number 999; it sorts after the "g" groups, so no page that a benchmark
// lists carries its members), plus the user "extra", a member of no group.
// "maxgroups" is set far above what benchmarks create.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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
    std::fprintf(stderr, "seed: %s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  };
  auto exec = [&](const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) die(sql);
  };
  auto prepare = [&](const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) die(sql);
    return s;
  };
  auto done = [&](sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE) die(sqlite3_sql(s));
    sqlite3_reset(s);
  };
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) die("open");
  sqlite3_busy_timeout(db, 10000);
  exec("BEGIN IMMEDIATE");
  exec("INSERT OR REPLACE INTO config(key, value) VALUES('maxgroups', '100000000')");
  sqlite3_stmt* group = prepare(
      "INSERT INTO groups(name, fold, gid, description) VALUES(?1, ?1, ?2, 'group ' || ?2)");
  for (int i = 0; i < groups; ++i) {
    const std::string name = GroupName(i);
    sqlite3_bind_text(group, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(group, 2, 1000 + i);
    done(group);
  }
  sqlite3_finalize(group);
  if (members > 0) {
    exec("INSERT INTO groups(name, fold, gid, description) VALUES('many', 'many', 999, 'all users')");
    exec("INSERT INTO users(name, fold, uid) VALUES('extra', 'extra', 99999)");
    sqlite3_stmt* user = prepare("INSERT INTO users(name, fold, uid) VALUES(?1, ?1, ?2)");
    sqlite3_stmt* member = prepare(
        "INSERT INTO group_members(group_id, pos, name, fold)"
        " VALUES((SELECT id FROM groups WHERE fold = 'many'), ?2, ?1, ?1)");
    for (int i = 0; i < members; ++i) {
      const std::string name = UserName(i);
      sqlite3_bind_text(user, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(user, 2, 100000 + i);
      done(user);
      sqlite3_bind_text(member, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(member, 2, i);
      done(member);
    }
    sqlite3_finalize(user);
    sqlite3_finalize(member);
  }
  exec("COMMIT");
  sqlite3_close(db);
}

}  // namespace kova::bench
