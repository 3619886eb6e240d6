// The directory refresh against a real slapd (tests/testlib/Slapd.h), at
// 10,000 and 100,000 posixGroups of three members each plus a tenth as many
// users:
//
//   first     RefreshLdap into an empty store (read, map, insert everything)
//   nochange  RefreshLdap again with nothing changed (read, map, compare)
//   read      the floor: ldapsearch of the same entries and attributes, in
//             pages of the same size, as the same reader
//   insert    the floor: the same rows inserted with plain SQL into a fresh
//             store of the same tables, one transaction
//
// Each case runs five times; the median is printed, then the ratios the
// goals are stated in: first / (read + insert) (goal <= 3) and nochange /
// read (goal <= 1.5).
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Slapd.h"
#include "TempStore.h"
#include "kova/accounts/Ldap.h"
#include "kova/accounts/Setup.h"

namespace {

using kova::test::Slapd;

// Shared by Directory and InsertFloor, so the refresh and the plain SQL floor handle the same
// number of member rows per group.
constexpr int kMembers = 3;
constexpr int kRuns = 5;

// Builds the LDIF that slapd is loaded with. Members are taken round robin from the users: with
// 10,000 groups there are 1,000 users, and g999 gets u999, u0 and u1. The three differ only when
// there are at least three users, so groups should be 30 or more. InsertFloor repeats the same
// arithmetic, and the two must change together.
std::string Directory(int groups) {
  std::string ldif;
  ldif.reserve(static_cast<size_t>(groups) * 200);
  const int users = groups / 10;
  for (int i = 0; i < users; ++i) ldif += kova::test::UserLdif("u" + std::to_string(i), 100000 + i);
  for (int i = 0; i < groups; ++i) {
    std::string cn = "g" + std::to_string(i);
    ldif += "dn: cn=" + cn + ",ou=groups,dc=example,dc=com\nobjectClass: posixGroup\ncn: " + cn +
            "\ngidNumber: " + std::to_string(200000 + i) + "\ndescription: group " +
            std::to_string(i) + "\n";
    for (int m = 0; m < kMembers; ++m) ldif += "memberUid: u" + std::to_string((i + m) % users) + "\n";
    // A blank line ends an LDIF record; without it the next dn would run into this entry.
    ldif += "\n";
  }
  return ldif;
}

double Seconds(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sorts its own copy, so the caller's samples keep their order. The vector must not be empty; with
// five runs this picks index 2, the third smallest.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Ends the whole program at the first failure, so a step that failed early is never counted as a
// fast sample.
void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "bench_ldap_refresh: %s failed\n", what);
  std::exit(1);
}

// Writes the directory settings into the store through the command line tool, before any timing
// starts. The bind DN is the one Search uses, so both sides read as the same directory user.
void PointAt(const kova::test::TempStore& store, const Slapd& slapd) {
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"ldap.uri", slapd.uri()}, {"ldap.bind_dn", Slapd::kReaderDn},
           {"ldap.secret_file", slapd.secret_file()}, {"ldap.base_dn", Slapd::kSuffix}})
    Check(kova::test::RunCli({"--store", store.store_path(), "config", "set", key, value}).status == 0,
          "config set");
}

// Selects the store on each call because Measure makes a new one for every run. Only the return
// code is checked; the counts in the result are not used.
void Refresh(const kova::test::TempStore& store) {
  store.UseInProcess();
  kova::accounts::LdapRefreshResult r;
  Check(kova::accounts::RefreshLdap(&r) == 0, "refresh");
}

void Search(const Slapd& slapd) {
  auto run = [&](std::vector<std::string> filter_and_attrs) {
    // Without noprompt, ldapsearch would wait for a key press between pages.
    std::vector<std::string> args{"-x", "-LLL", "-H", slapd.uri(), "-D", Slapd::kReaderDn, "-w",
                                  Slapd::kReaderSecret, "-b", Slapd::kSuffix, "-E", "pr=500/noprompt"};
    args.insert(args.end(), filter_and_attrs.begin(), filter_and_attrs.end());
    Check(kova::test::RunProgram("/usr/bin/ldapsearch", args).status == 0, "ldapsearch");
  };
  // entryUUID is an operational attribute, which a server returns only when it is asked for by
  // name.
  run({"(objectClass=posixAccount)", "entryUUID", "uid", "uidNumber"});
  run({"(objectClass=posixGroup)", "entryUUID", "cn", "gidNumber", "description", "memberUid",
       "member"});
}

// The same rows, plain SQL, one transaction, into the tables the store has.
void InsertFloor(int groups, const std::string& path) {
  sqlite3* db = nullptr;
  Check(sqlite3_open(path.c_str(), &db) == SQLITE_OK, "open");
  auto exec = [&](const char* sql) { Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql); };
  exec("PRAGMA journal_mode=WAL");
  exec("PRAGMA synchronous=NORMAL");
  // The UNIQUE columns and the index on m exist before the rows go in, so the time includes
  // keeping them up to date.
  exec("CREATE TABLE g(id INTEGER PRIMARY KEY, name TEXT NOT NULL, fold TEXT NOT NULL UNIQUE, "
       "gid INTEGER NOT NULL UNIQUE, description TEXT NOT NULL, uuid TEXT)");
  exec("CREATE TABLE m(group_id INTEGER NOT NULL, pos INTEGER NOT NULL, name TEXT NOT NULL, "
       "fold TEXT NOT NULL, PRIMARY KEY(group_id, pos)) WITHOUT ROWID");
  exec("CREATE INDEX m_by_fold ON m(fold, group_id)");
  exec("CREATE TABLE u(id INTEGER PRIMARY KEY, name TEXT NOT NULL, fold TEXT NOT NULL UNIQUE, "
       "uid INTEGER NOT NULL UNIQUE, uuid TEXT)");
  // One transaction for all rows; otherwise every INSERT would commit by itself and the floor
  // would mostly measure commits.
  exec("BEGIN");
  sqlite3_stmt *g = nullptr, *m = nullptr, *u = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO g(name, fold, gid, description, uuid) VALUES(?1, ?1, ?2, ?3, ?4)", -1, &g, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO m VALUES(?1, ?2, ?3, ?3)", -1, &m, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO u(name, fold, uid, uuid) VALUES(?1, ?1, ?2, ?3)", -1, &u, nullptr);
  // Every row can share this value because the uuid columns have no UNIQUE constraint. It outlives
  // all the steps, so it is bound as SQLITE_STATIC, while the names built in each loop pass need
  // SQLITE_TRANSIENT copies.
  const std::string uuid = "0faf0ad2-936c-1041-9b2f-d5ce82ca9fab";
  const int users = groups / 10;
  for (int i = 0; i < users; ++i) {
    std::string name = "u" + std::to_string(i) + "@example.com";
    sqlite3_bind_text(u, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(u, 2, 100000 + i);
    sqlite3_bind_text(u, 3, uuid.c_str(), -1, SQLITE_STATIC);
    Check(sqlite3_step(u) == SQLITE_DONE, "insert user");
    sqlite3_reset(u);
  }
  for (int i = 0; i < groups; ++i) {
    std::string name = "g" + std::to_string(i) + "@example.com", desc = "group " + std::to_string(i);
    sqlite3_bind_text(g, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(g, 2, 200000 + i);
    sqlite3_bind_text(g, 3, desc.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(g, 4, uuid.c_str(), -1, SQLITE_STATIC);
    Check(sqlite3_step(g) == SQLITE_DONE, "insert group");
    sqlite3_reset(g);
    // id is an alias of the rowid, so this is the key of the group just inserted, which its member
    // rows refer to.
    sqlite3_int64 id = sqlite3_last_insert_rowid(db);
    for (int k = 0; k < kMembers; ++k) {
      std::string member = "u" + std::to_string((i + k) % users) + "@example.com";
      sqlite3_bind_int64(m, 1, id);
      sqlite3_bind_int(m, 2, k);
      sqlite3_bind_text(m, 3, member.c_str(), -1, SQLITE_TRANSIENT);
      Check(sqlite3_step(m) == SQLITE_DONE, "insert member");
      sqlite3_reset(m);
    }
  }
  // Statements must be finalized before sqlite3_close, which otherwise returns SQLITE_BUSY and
  // leaves the connection open.
  sqlite3_finalize(g);
  sqlite3_finalize(m);
  sqlite3_finalize(u);
  exec("COMMIT");
  sqlite3_close(db);
}

// One slapd serves all runs of a size, and starting and loading it is not timed. Each run gets a
// new store and a new floor file.
void Measure(int groups) {
  Slapd slapd(kova::test::SlapdConfig{}, Directory(groups));
  Check(slapd.ok(), "slapd");
  std::vector<double> first, nochange, read, insert;
  for (int run = 0; run < kRuns; ++run) {
    kova::test::TempStore store;
    PointAt(store, slapd);
    first.push_back(Seconds([&] { Refresh(store); }));
    // Must follow the first refresh on the same store, since it measures finding nothing to
    // change.
    nochange.push_back(Seconds([&] { Refresh(store); }));
    read.push_back(Seconds([&] { Search(slapd); }));
    // A new directory each run, because the plain CREATE TABLE statements would fail on a file
    // that already has the tables.
    kova::test::TempDir dir;
    insert.push_back(Seconds([&] { InsertFloor(groups, dir.Join("floor.db")); }));
  }
  // The ratios are taken between medians, not per run: first 6 s, read 1 s and insert 2 s give 6 /
  // 3 = 2.00. Values stay in seconds and are scaled to milliseconds only for printing.
  double f = Median(first), n = Median(nochange), r = Median(read), i = Median(insert);
  std::printf("%8d groups: first %8.0f ms  nochange %8.0f ms  read %8.0f ms  insert %8.0f ms"
              "  first/(read+insert) %.2f  nochange/read %.2f\n",
              groups, f * 1e3, n * 1e3, r * 1e3, i * 1e3, f / (r + i), n / r);
  // Shows this row at once even when output goes to a pipe, as the next size can take much longer.
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes{10000, 100000};
  // A group count on the command line replaces both default sizes.
  if (argc > 1) sizes.assign({std::atoi(argv[1])});
  for (int n : sizes) Measure(n);
  return 0;
}
