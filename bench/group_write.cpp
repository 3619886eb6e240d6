// Local group creation through the account library (KOVAGroupAlloc +
// KOVALocalAccountGroupSet, then KOVALocalAccountGroupDelete so the store
// keeps its size), beside a floor doing the same transaction with
// hand-written SQL on its own connection, so each pair reads as a ratio.
//
// Data, for N = 100 and 10,000 (the benchmark argument): N local groups
// "g0000000".. with numbers from 1000 up, "maxgroups" set above N. Cases:
//   CreateDelete/N        one create and one delete through the library
//   Floor/CreateDelete/N  BEGIN IMMEDIATE, the name check, count, max(gid),
//                         INSERT, COMMIT; then one DELETE
// The number allocation reads the end of the gid index, so both should stay
// flat as N grows; the limit's count(*) is the only part that grows with N.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "TempStore.h"
#include "kova/account.h"

namespace {

std::string GroupName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "g%07d", i);
  return name;
}

void Exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "bench: %s: %s\n", sql, err ? err : "?");
    std::exit(1);
  }
}

class BenchStore {
 public:
  explicit BenchStore(int n) : store_(kova::test::kInitFixture) {
    sqlite3* db = nullptr;
    sqlite3_open(store_.store_path().c_str(), &db);
    Exec(db, "BEGIN");
    Exec(db, "INSERT INTO config(key, value) VALUES('maxgroups', '1000000')");
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO groups(name, fold, gid) VALUES(?1, ?1, ?2)", -1, &ins,
                       nullptr);
    for (int i = 0; i < n; ++i) {
      const std::string name = GroupName(i);
      sqlite3_bind_text(ins, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(ins, 2, 1000 + i);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    Exec(db, "COMMIT");
    sqlite3_close(db);
    store_.UseInProcess();
  }
  const kova::test::TempStore& store() const { return store_; }

 private:
  kova::test::TempStore store_;
};

BenchStore& StoreFor(int n) {
  static std::map<int, std::unique_ptr<BenchStore>> stores;
  auto& slot = stores[n];
  if (!slot) slot = std::make_unique<BenchStore>(n);
  slot->store().UseInProcess();
  return *slot;
}

void CreateDelete(benchmark::State& state) {
  StoreFor(static_cast<int>(state.range(0)));
  const char* const none[] = {nullptr};
  const char* const names[] = {"bench-new"};
  for (auto _ : state) {
    GroupRecord* rec = nullptr;
    if (KOVAGroupAlloc(&rec, "bench-new", KOVA_GID_ANY, none) != 0 ||
        KOVALocalAccountGroupSet(nullptr, rec) < 0 || KOVALocalAccountGroupDelete(names, 1) < 0) {
      state.SkipWithError("library call failed");
    }
    KOVAGroupFree(rec);
  }
}
BENCHMARK(CreateDelete)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

void FloorCreateDelete(benchmark::State& state) {
  BenchStore& bench = StoreFor(static_cast<int>(state.range(0)));
  sqlite3* db = nullptr;
  sqlite3_open(bench.store().store_path().c_str(), &db);
  sqlite3_busy_timeout(db, 10000);
  Exec(db, "PRAGMA foreign_keys=ON");
  Exec(db, "PRAGMA synchronous=NORMAL");  // as the library runs
  for (auto _ : state) {
    Exec(db, "BEGIN IMMEDIATE");
    Exec(db, "SELECT id FROM groups WHERE fold = 'bench-new'");
    Exec(db, "SELECT value FROM config WHERE key = 'maxgroups'");
    Exec(db, "SELECT count(*) FROM groups");
    Exec(db, "SELECT max(gid) FROM groups WHERE gid >= 1000 AND gid < 4294967295");
    Exec(db, "INSERT INTO groups(name, fold, gid) VALUES('bench-new', 'bench-new', 999999)");
    Exec(db, "COMMIT");
    Exec(db, "BEGIN IMMEDIATE");
    Exec(db, "DELETE FROM groups WHERE fold = 'bench-new'");
    Exec(db, "COMMIT");
  }
  sqlite3_close(db);
}
BENCHMARK(FloorCreateDelete)->Name("Floor/CreateDelete")->Arg(100)->Arg(10000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
