// Member listing ("KOVA.Core.Group.Member" "list") through the built module's
// entry function, loaded with dlopen and called in-process on a real temp
// store, each beside a floor that does the same work the plainest way with
// hand-written SQL on its own connection, so each pair reads as a ratio.
//
// Data, for N = 10,000 and 100,000: N local users "u0000000".."u{N-1}" with
// a description; group "all" holds all N as members, group "few" holds the
// first 100. Cases (N is the benchmark argument):
//   Members/Page       members of "all", 50 from offset N/2, with the total
//   Members/All        members of "all", every one (limit -1)
//   NonMembers/Page    non-members of "few" among the N users, 50 from N/2
//   NonMembers/All     non-members of "few", every one
// The floors read the same rows and build the same JSON.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <json/value.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "TempStore.h"
#include "kova/webapi.h"

namespace {

constexpr int kPage = 50;
constexpr int kFew = 100;

std::string UserName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "u%07d", i);
  return name;
}

// A store with the data above, made once per N and kept for the run.
class BenchStore {
 public:
  explicit BenchStore(int n) : store_(kova::test::kInitFixture), n_(n) {
    sqlite3* db = nullptr;
    if (sqlite3_open(store_.store_path().c_str(), &db) != SQLITE_OK) Die(db, "open");
    Exec(db, "BEGIN");
    Exec(db, "INSERT INTO groups(name, fold, gid) VALUES('all', 'all', 5000), ('few', 'few', 5001)");
    sqlite3_stmt* user = nullptr;
    sqlite3_stmt* member = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO users(name, fold, uid, description) VALUES(?1, ?1, ?2, 'd')",
                       -1, &user, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO group_members(group_id, pos, name, fold)"
                       " SELECT id, ?2, ?1, ?1 FROM groups WHERE name = ?3",
                       -1, &member, nullptr);
    for (int i = 0; i < n; ++i) {
      const std::string name = UserName(i);
      sqlite3_bind_text(user, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(user, 2, 100000 + i);
      Step(user);
      for (const char* group : {"all", "few"}) {
        if (group[0] == 'f' && i >= kFew) continue;
        sqlite3_bind_text(member, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(member, 2, i);
        sqlite3_bind_text(member, 3, group, -1, SQLITE_STATIC);
        Step(member);
      }
    }
    sqlite3_finalize(user);
    sqlite3_finalize(member);
    Exec(db, "COMMIT");
    sqlite3_close(db);
    if (sqlite3_open_v2(store_.store_path().c_str(), &floor_db_, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK)
      Die(floor_db_, "open read-only");
  }
  ~BenchStore() { sqlite3_close(floor_db_); }

  void Use() const { store_.UseInProcess(); }
  int n() const { return n_; }
  sqlite3* floor_db() const { return floor_db_; }

 private:
  [[noreturn]] static void Die(sqlite3* db, const char* what) {
    std::fprintf(stderr, "bench store: %s: %s\n", what, sqlite3_errmsg(db));
    std::abort();
  }
  static void Exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Die(db, sql);
  }
  static void Step(sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE) Die(sqlite3_db_handle(s), sqlite3_sql(s));
    sqlite3_reset(s);
  }

  kova::test::TempStore store_;
  int n_;
  sqlite3* floor_db_ = nullptr;
};

BenchStore& StoreFor(int n) {
  static std::map<int, std::unique_ptr<BenchStore>> stores;
  auto& slot = stores[n];
  if (!slot) slot = std::make_unique<BenchStore>(n);
  slot->Use();
  return *slot;
}

// The module's "list" entry, from the built shared object.
APIEntryFunc ListEntry() {
  static APIEntryFunc entry = [] {
    void* module = dlopen(KOVA_BUILD_DIR "/modules/KOVA.Core.Group.so", RTLD_NOW | RTLD_LOCAL);
    if (!module) std::abort();
    auto table = reinterpret_cast<GetAPITableFunc>(dlsym(module, "GetAPITable"));
    for (const APIMethodEntry* row = table(); row->api; ++row) {
      if (std::string(row->api) == "KOVA.Core.Group.Member" && std::string(row->method) == "list")
        return row->func;
    }
    std::abort();
  }();
  return entry;
}

void RunModule(benchmark::State& state, const char* group, bool ingroup, bool page) {
  const BenchStore& store = StoreFor(static_cast<int>(state.range(0)));
  Json::Value params(Json::objectValue);
  params["group"] = group;
  params["ingroup"] = ingroup;
  if (page) {
    params["offset"] = store.n() / 2;
    params["limit"] = kPage;
  }
  const APIEntryFunc entry = ListEntry();
  size_t users = 0;
  for (auto _ : state) {
    KOVA::APIRequest request(params);
    KOVA::APIResponse response;
    entry(&request, &response);
    if (!response.IsSuccess()) {
      state.SkipWithError("list failed");
      return;
    }
    users = response.Data()["users"].size();
    benchmark::DoNotOptimize(users);
  }
  state.counters["users"] = static_cast<double>(users);
}

// The same answer with plain SQL: a count and the page's rows.
void RunFloor(benchmark::State& state, const char* group, bool ingroup, bool page) {
  const BenchStore& store = StoreFor(static_cast<int>(state.range(0)));
  sqlite3* db = store.floor_db();
  const char* count_sql =
      ingroup ? "SELECT count(*) FROM group_members m JOIN groups g ON g.id = m.group_id"
                " WHERE g.name = ?1"
              : "SELECT count(*) FROM users WHERE fold NOT IN (SELECT m.fold FROM group_members m"
                " JOIN groups g ON g.id = m.group_id WHERE g.name = ?1)";
  const char* page_sql =
      ingroup ? "SELECT u.name, u.uid, u.description FROM group_members m"
                " JOIN groups g ON g.id = m.group_id JOIN users u ON u.fold = m.fold"
                " WHERE g.name = ?1 ORDER BY m.pos LIMIT ?2 OFFSET ?3"
              : "SELECT name, uid, description FROM users WHERE fold NOT IN (SELECT m.fold FROM"
                " group_members m JOIN groups g ON g.id = m.group_id WHERE g.name = ?1)"
                " ORDER BY fold LIMIT ?2 OFFSET ?3";
  sqlite3_stmt* count = nullptr;
  sqlite3_stmt* rows = nullptr;
  sqlite3_prepare_v2(db, count_sql, -1, &count, nullptr);
  sqlite3_prepare_v2(db, page_sql, -1, &rows, nullptr);
  size_t users = 0;
  for (auto _ : state) {
    Json::Value result(Json::objectValue);
    result["users"] = Json::Value(Json::arrayValue);
    sqlite3_bind_text(count, 1, group, -1, SQLITE_STATIC);
    sqlite3_step(count);
    result["total"] = sqlite3_column_int(count, 0);
    sqlite3_reset(count);
    sqlite3_bind_text(rows, 1, group, -1, SQLITE_STATIC);
    sqlite3_bind_int(rows, 2, page ? kPage : -1);
    sqlite3_bind_int(rows, 3, page ? store.n() / 2 : 0);
    while (sqlite3_step(rows) == SQLITE_ROW) {
      Json::Value user(Json::objectValue);
      user["name"] = reinterpret_cast<const char*>(sqlite3_column_text(rows, 0));
      user["uid"] = static_cast<Json::UInt>(sqlite3_column_int64(rows, 1));
      user["description"] = reinterpret_cast<const char*>(sqlite3_column_text(rows, 2));
      result["users"].append(user);
    }
    sqlite3_reset(rows);
    users = result["users"].size();
    benchmark::DoNotOptimize(users);
  }
  sqlite3_finalize(count);
  sqlite3_finalize(rows);
  state.counters["users"] = static_cast<double>(users);
}

void Members_Page(benchmark::State& s) { RunModule(s, "all", true, true); }
void Members_Page_Floor(benchmark::State& s) { RunFloor(s, "all", true, true); }
void Members_All(benchmark::State& s) { RunModule(s, "all", true, false); }
void Members_All_Floor(benchmark::State& s) { RunFloor(s, "all", true, false); }
void NonMembers_Page(benchmark::State& s) { RunModule(s, "few", false, true); }
void NonMembers_Page_Floor(benchmark::State& s) { RunFloor(s, "few", false, true); }
void NonMembers_All(benchmark::State& s) { RunModule(s, "few", false, false); }
void NonMembers_All_Floor(benchmark::State& s) { RunFloor(s, "few", false, false); }

#define MEMBER_BENCH(fn) \
  BENCHMARK(fn)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()

MEMBER_BENCH(Members_Page);
MEMBER_BENCH(Members_Page_Floor);
MEMBER_BENCH(Members_All);
MEMBER_BENCH(Members_All_Floor);
MEMBER_BENCH(NonMembers_Page);
MEMBER_BENCH(NonMembers_Page_Floor);
MEMBER_BENCH(NonMembers_All);
MEMBER_BENCH(NonMembers_All_Floor);

}  // namespace

BENCHMARK_MAIN();
