// The NSS group export, on a real temp store, each case beside a floor so
// it reads as a ratio:
//   Export/10000        ExportNss of 10^4 local groups holding 10^5
//                       memberships (10 each) to a temp folder: the store
//                       read, the clash and format rules, the atomic write
//                       (temporary, fsync, rename, folder fsync), the report.
//   Export_Floor/10000  the same rows read with one hand-written query,
//                       joined into the same lines and written the same way
//                       with plain stdio: no rules, no report, no lock.
//   Visible/N           an HTTP "create" on the built host over a store of N
//                       groups, then getgrnam(3) of the new group through
//                       NSS (libnss-extrausers, in a private mount namespace
//                       where the export folder lies over /var/lib/extrausers)
//                       until it answers: the time from the API write to the
//                       group's visibility on the machine.
//   Visible_Floor/N     the same create on a store with the export off, then
//                       getgrnam of a group of the machine's own file.
// Visible needs root (mount namespaces) and libnss-extrausers; without them
// it reports why and is skipped.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "Host.h"
#include "NssFiles.h"
#include "RatioReporter.h"
#include "TempStore.h"
#include "kova/accounts/Nss.h"

namespace {

constexpr int kMembersPerGroup = 10;

void Die(sqlite3* db, const char* what) {
  std::fprintf(stderr, "nss bench: %s: %s\n", what, db ? sqlite3_errmsg(db) : "");
  std::exit(1);
}

void Exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Die(db, sql);
}

// A store of `groups` groups "g0000000".. (gids from 2000 up) with
// kMembersPerGroup members each, exporting to its own folder (or not).
class BenchStore {
 public:
  BenchStore(int groups, bool export_on) : folder_(store_.dir().Join("out")) {
    mkdir(folder_.c_str(), 0755);
    kova::test::WriteText(MachineGroups(), "root:x:0:\nusers:x:100:\n");
    Json::Value config(Json::objectValue);
    config["maxgroups"] = "100000000";
    config["nss.group_file"] = export_on ? GroupFile() : "";
    config["nss.system_group_file"] = MachineGroups();
    Json::Value f = kova::test::ParseJson(kova::test::kInitFixture);
    f["config"] = config;
    store_.Import(f.toStyledString());
    sqlite3* db = nullptr;
    if (sqlite3_open(store_.store_path().c_str(), &db) != SQLITE_OK) Die(db, "open");
    Exec(db, "BEGIN");
    sqlite3_stmt* group = nullptr;
    sqlite3_stmt* member = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO groups(name, fold, gid) VALUES(?1, ?1, ?2)", -1, &group,
                       nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO group_members(group_id, pos, name, fold) VALUES(?1, ?2, ?3, ?3)",
                       -1, &member, nullptr);
    for (int i = 0; i < groups; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "g%07d", i);
      sqlite3_bind_text(group, 1, name, -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(group, 2, 2000 + i);
      if (sqlite3_step(group) != SQLITE_DONE) Die(db, "group");
      sqlite3_reset(group);
      const sqlite3_int64 id = sqlite3_last_insert_rowid(db);
      for (int m = 0; m < kMembersPerGroup; ++m) {
        char user[16];
        std::snprintf(user, sizeof user, "u%07d", (i * 7 + m * 131) % 100000);
        sqlite3_bind_int64(member, 1, id);
        sqlite3_bind_int(member, 2, m);
        sqlite3_bind_text(member, 3, user, -1, SQLITE_TRANSIENT);
        if (sqlite3_step(member) != SQLITE_DONE) Die(db, "member");
        sqlite3_reset(member);
      }
    }
    sqlite3_finalize(group);
    sqlite3_finalize(member);
    Exec(db, "COMMIT");
    sqlite3_close(db);
  }

  const kova::test::TempStore& store() const { return store_; }
  std::string GroupFile() const { return folder_ + "/group"; }
  const std::string& folder() const { return folder_; }
  std::string MachineGroups() const { return store_.dir().Join("machine-group"); }

 private:
  kova::test::TempStore store_;
  std::string folder_;
};

BenchStore& StoreFor(int groups, bool export_on) {
  static std::map<std::pair<int, bool>, std::unique_ptr<BenchStore>> stores;
  auto& s = stores[{groups, export_on}];
  if (!s) s = std::make_unique<BenchStore>(groups, export_on);
  return *s;
}

void Export(benchmark::State& state) {
  BenchStore& bench = StoreFor(static_cast<int>(state.range(0)), true);
  bench.store().UseInProcess();
  kova::accounts::NssReport report;
  for (auto _ : state) {
    std::string error;
    if (kova::accounts::ExportNss(&report, &error) != 0) state.SkipWithError(error.c_str());
  }
  state.counters["groups"] = static_cast<double>(report.groups);
  state.counters["members"] = static_cast<double>(report.members);
}

void Export_Floor(benchmark::State& state) {
  BenchStore& bench = StoreFor(static_cast<int>(state.range(0)), true);
  sqlite3* db = nullptr;
  sqlite3_open(bench.store().store_path().c_str(), &db);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT g.id, g.name, g.gid, m.name FROM groups g LEFT JOIN group_members m"
                     " ON m.group_id = g.id WHERE g.gid BETWEEN 1000 AND 59999 ORDER BY g.gid, m.pos",
                     -1, &s, nullptr);
  const std::string path = bench.folder() + "/floor", temp = path + ".tmp";
  for (auto _ : state) {
    std::string text;
    sqlite3_int64 last = -1;
    while (sqlite3_step(s) == SQLITE_ROW) {
      const sqlite3_int64 id = sqlite3_column_int64(s, 0);
      if (id != last) {
        if (last != -1) text += '\n';
        last = id;
        text += reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        text += ":x:" + std::to_string(sqlite3_column_int64(s, 2)) + ":";
      } else {
        text += ',';
      }
      if (const unsigned char* m = sqlite3_column_text(s, 3)) text += reinterpret_cast<const char*>(m);
    }
    text += '\n';
    sqlite3_reset(s);
    FILE* f = std::fopen(temp.c_str(), "w");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fflush(f);
    fsync(fileno(f));
    std::fclose(f);
    std::rename(temp.c_str(), path.c_str());
    int dir = open(bench.folder().c_str(), O_RDONLY | O_DIRECTORY);
    fsync(dir);
    close(dir);
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
}

// The private mount namespace of the Visible cases: "" once set up, else why not.
constexpr const char* kExtrausers = "/var/lib/extrausers";
std::string g_namespace = "not tried";

std::string EnterNamespace(const std::string& base) {
  if (geteuid() != 0) return "needs root";
  void* module = dlopen("libnss_extrausers.so.2", RTLD_LAZY);
  if (!module) return "libnss-extrausers is not installed";
  dlclose(module);
  if (unshare(CLONE_NEWNS) != 0) return "unshare(CLONE_NEWNS) is not permitted";
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return "cannot make the mounts private";
  const std::string varlib = base + "/varlib", nsswitch = base + "/nsswitch.conf";
  mkdir(varlib.c_str(), 0755);
  mkdir((varlib + "/extrausers").c_str(), 0755);
  kova::test::WriteText(nsswitch, "passwd: files\ngroup: files extrausers\n");
  struct stat st;
  // No folder to mount over: a private /var/lib that holds one.
  if (stat(kExtrausers, &st) != 0 && mount(varlib.c_str(), "/var/lib", nullptr, MS_BIND, nullptr) != 0)
    return "cannot mount over /var/lib";
  if (mount(nsswitch.c_str(), "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) != 0)
    return "cannot mount over /etc/nsswitch.conf";
  return "";
}

void Visible(benchmark::State& state, bool export_on) {
  static kova::test::TempDir base;
  if (g_namespace == "not tried") g_namespace = EnterNamespace(base.path());
  if (!g_namespace.empty()) {
    state.SkipWithError(("Visible: " + g_namespace).c_str());
    return;
  }
  BenchStore& bench = StoreFor(static_cast<int>(state.range(0)), export_on);
  // What /var/lib/extrausers shows is this store's export folder.
  umount2(kExtrausers, MNT_DETACH);
  if (mount(bench.folder().c_str(), kExtrausers, nullptr, MS_BIND, nullptr) != 0) {
    state.SkipWithError("cannot mount over /var/lib/extrausers");
    return;
  }
  kova::test::Host host(bench.store());
  static int next = 0;
  double answer_us = 0, lookup_us = 0;
  for (auto _ : state) {
    const auto sent = std::chrono::steady_clock::now();
    const std::string name = "visible" + std::to_string(next++) + (export_on ? "e" : "f");
    Json::Value p(Json::objectValue);
    p["name"] = name;
    Json::Value answer = host.Call("KOVA.Core.Group", "create", p);
    if (!answer["success"].asBool()) {
      state.SkipWithError("create failed");
      break;
    }
    const auto answered = std::chrono::steady_clock::now();
    const char* wanted = export_on ? name.c_str() : "users";
    int tries = 0;
    while (getgrnam(wanted) == nullptr && ++tries < 100000) {
    }
    if (tries >= 100000) {
      state.SkipWithError("the group never became visible");
      break;
    }
    const auto seen = std::chrono::steady_clock::now();
    answer_us += std::chrono::duration<double, std::micro>(answered - sent).count();
    lookup_us += std::chrono::duration<double, std::micro>(seen - answered).count();
  }
  // Where the time goes: the HTTP answer (the write and the export), then the lookup.
  const double n = static_cast<double>(state.iterations());
  state.counters["answer_us"] = n > 0 ? answer_us / n : 0;
  state.counters["lookup_us"] = n > 0 ? lookup_us / n : 0;
}

void Visible(benchmark::State& state) { Visible(state, true); }
void Visible_Floor(benchmark::State& state) { Visible(state, false); }

BENCHMARK(Export)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Export_Floor)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Visible)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Visible_Floor)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return kova::bench::RunWithRatios(argc, argv); }
