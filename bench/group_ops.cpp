// The module's group methods, each entry called in-process through the built
// KOVA.Core.Group.so (dlopen, GetAPITable, KOVA::APIRequest/APIResponse) on a
// real temp store, beside a floor doing the same work with hand-written SQL
// (FloorSql.h) on the same file; the summary at the end prints each ratio.
//
// Data (SeedStore.h): N = 1,000, 10,000 and 100,000 local groups; for the
// member cases a store of 1,000 groups plus "many" holding 100,000 members.
// Cases (N is the argument):
//   List            a page of 100 at offset 0 with the total, name_only off
//   ListMiddle      the same at offset N/2;  ListEnd  at offset N-100
//   ListSubstr      a page of 100 of the groups whose name holds "5"
//   GetByName       one group by name;  GetByGid  one group by number
//   Create          one new group (deleted again outside the timing)
//   Rename          one group renamed (back and forth)
//   Delete100       100 groups in one call (made again outside the timing)
//   AddMember       a user into an empty group; RemoveMember  out again
//   AdminCheckGroup   "administrators" and one other group
//   AdminCheckMember  "admin" and "guest"
//   BigAddMember / BigRemoveMember   "extra" into / out of "many" (100,000
//                   members); BigReadMembers_Floor reads all of big's members,
//                   the bar for adding one.
// Member listing is bench/member_list.cpp.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FloorSql.h"
#include "ModuleCalls.h"
#include "RatioReporter.h"
#include "SeedStore.h"
#include "TempStore.h"
#include "store/Db.h"

namespace {

using kova::bench::CallEntry;
using kova::bench::Floor;
using kova::bench::GroupName;
using kova::bench::ModuleEntry;

constexpr int kBigMembers = 100000;
constexpr int kPage = 100;

class BenchStore {
 public:
  BenchStore(int groups, int members) : store_(kova::test::kInitFixture), groups_(groups) {
    kova::bench::SeedStore(store_.store_path(), groups, members);
    floor_ = std::make_unique<Floor>(store_.store_path());
  }
  int groups() const { return groups_; }
  Floor& floor() { return *floor_; }
  void Use() const { store_.UseInProcess(); }

 private:
  kova::test::TempStore store_;
  int groups_;
  std::unique_ptr<Floor> floor_;
};

// One store per shape, made on first use and kept for the run.
BenchStore& StoreFor(int groups, int members = 0) {
  static std::map<std::pair<int, int>, std::unique_ptr<BenchStore>> stores;
  auto& slot = stores[{groups, members}];
  if (!slot) slot = std::make_unique<BenchStore>(groups, members);
  slot->Use();
  return *slot;
}

BenchStore& Groups(const benchmark::State& state) {
  return StoreFor(static_cast<int>(state.range(0)));
}
BenchStore& Big() { return StoreFor(1000, kBigMembers); }

// Runs `sql` with text parameters on the account library's connection of this
// thread, the one the module's calls use. Setup between timed module calls
// goes this way so that, like the floor's own setup, it leaves the measured
// connection's page cache warm: a write from another connection would make
// the next call read the store cold.
void LibraryRun(const char* sql, std::initializer_list<std::string> texts = {}) {
  kova::accounts::Session* db = nullptr;
  if (!kova::accounts::Connection(&db).ok()) std::abort();
  kova::accounts::Stmt s;
  if (!kova::accounts::Prepare(db, sql, &s).ok()) std::abort();
  int i = 1;
  for (const std::string& t : texts) kova::accounts::BindText(s.get(), i++, t);
  if (!kova::accounts::Exec(s.get()).ok()) std::abort();
}

std::string Middle(const BenchStore& s) { return GroupName(s.groups() / 2); }

Json::Value Params(std::initializer_list<std::pair<const char*, Json::Value>> items) {
  Json::Value p(Json::objectValue);
  for (const auto& kv : items) p[kv.first] = kv.second;
  return p;
}

// Runs the entry every iteration; stops the benchmark at the first failure.
void Repeat(benchmark::State& state, const char* api, const char* method,
            const Json::Value& params) {
  const APIEntryFunc entry = ModuleEntry(api, method);
  for (auto _ : state) {
    if (!CallEntry(entry, params)) {
      state.SkipWithError("the module refused");
      return;
    }
  }
}

Json::Value ListParams(int offset, const char* substr) {
  Json::Value p = Params({{"offset", offset}, {"limit", kPage}, {"name_only", false}});
  if (substr != nullptr) p["substr"] = substr;
  return p;
}

int OffsetOf(const BenchStore& s, char where) {
  return where == '0' ? 0 : where == 'm' ? s.groups() / 2 : s.groups() - kPage;
}

void ListAt(benchmark::State& state, char where, const char* substr) {
  BenchStore& s = Groups(state);
  Repeat(state, "KOVA.Core.Group", "list", ListParams(OffsetOf(s, where), substr));
}
void ListAtFloor(benchmark::State& state, char where, const char* substr) {
  BenchStore& s = Groups(state);
  const int offset = OffsetOf(s, where);
  for (auto _ : state) benchmark::DoNotOptimize(s.floor().Page(offset, kPage, substr ? substr : ""));
}

void List(benchmark::State& st) { ListAt(st, '0', nullptr); }
void List_Floor(benchmark::State& st) { ListAtFloor(st, '0', nullptr); }
void ListMiddle(benchmark::State& st) { ListAt(st, 'm', nullptr); }
void ListMiddle_Floor(benchmark::State& st) { ListAtFloor(st, 'm', nullptr); }
void ListEnd(benchmark::State& st) { ListAt(st, 'e', nullptr); }
void ListEnd_Floor(benchmark::State& st) { ListAtFloor(st, 'e', nullptr); }
void ListSubstr(benchmark::State& st) { ListAt(st, '0', "5"); }
void ListSubstr_Floor(benchmark::State& st) { ListAtFloor(st, '0', "5"); }

void GetByName(benchmark::State& st) {
  BenchStore& s = Groups(st);
  Repeat(st, "KOVA.Core.Group", "get", Params({{"name", Middle(s)}}));
}
void GetByName_Floor(benchmark::State& st) {
  BenchStore& s = Groups(st);
  const std::string name = Middle(s);
  for (auto _ : st) benchmark::DoNotOptimize(s.floor().GetByName(name));
}
void GetByGid(benchmark::State& st) {
  BenchStore& s = Groups(st);
  Repeat(st, "KOVA.Core.Group", "get", Params({{"gid", 1000 + s.groups() / 2}}));
}
void GetByGid_Floor(benchmark::State& st) {
  BenchStore& s = Groups(st);
  const unsigned gid = 1000 + s.groups() / 2;
  for (auto _ : st) benchmark::DoNotOptimize(s.floor().GetByGid(gid));
}

void Create(benchmark::State& st) {
  Groups(st);
  const APIEntryFunc entry = ModuleEntry("KOVA.Core.Group", "create");
  const Json::Value params = Params({{"name", "bench-new"}, {"description", "made"}});
  for (auto _ : st) {
    if (!CallEntry(entry, params)) {
      st.SkipWithError("create refused");
      return;
    }
    st.PauseTiming();
    LibraryRun("DELETE FROM groups WHERE fold = 'bench-new'");
    st.ResumeTiming();
  }
}
void Create_Floor(benchmark::State& st) {
  BenchStore& s = Groups(st);
  for (auto _ : st) {
    benchmark::DoNotOptimize(s.floor().Create("bench-new", "made"));
    st.PauseTiming();
    s.floor().Run("DELETE FROM groups WHERE fold = 'bench-new'");
    st.ResumeTiming();
  }
}

void Rename(benchmark::State& st) {
  BenchStore& s = Groups(st);
  const APIEntryFunc entry = ModuleEntry("KOVA.Core.Group", "set");
  const std::string names[2] = {Middle(s), "bench-renamed"};
  int at = 0;
  for (auto _ : st) {
    if (!CallEntry(entry, Params({{"name", names[at]}, {"new_name", names[1 - at]}}))) {
      st.SkipWithError("rename refused");
      return;
    }
    at = 1 - at;
  }
  if (at == 1) CallEntry(entry, Params({{"name", names[1]}, {"new_name", names[0]}}));
}
void Rename_Floor(benchmark::State& st) {
  BenchStore& s = Groups(st);
  const std::string names[2] = {Middle(s), "bench-renamed"};
  int at = 0;
  for (auto _ : st) {
    s.floor().Rename(names[at], names[1 - at]);
    at = 1 - at;
  }
  if (at == 1) s.floor().Rename(names[1], names[0]);
}

std::vector<std::string> DeleteNames() {
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) names.push_back("bench-del-" + std::to_string(i));
  return names;
}
constexpr const char* kMakeDeleteNames =
    "INSERT INTO groups(name, fold, gid) WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL"
    " SELECT i + 1 FROM n WHERE i < 99) SELECT 'bench-del-' || i, 'bench-del-' || i,"
    " 900000000 + i FROM n";
void MakeDeleteNames(Floor& floor) { floor.Run(kMakeDeleteNames); }
void Delete100(benchmark::State& st) {
  Groups(st);
  const APIEntryFunc entry = ModuleEntry("KOVA.Core.Group", "delete");
  Json::Value params(Json::objectValue);
  for (const std::string& n : DeleteNames()) params["name"].append(n);
  for (auto _ : st) {
    st.PauseTiming();
    LibraryRun(kMakeDeleteNames);
    st.ResumeTiming();
    if (!CallEntry(entry, params)) {
      st.SkipWithError("delete refused");
      return;
    }
  }
}
void Delete100_Floor(benchmark::State& st) {
  BenchStore& s = Groups(st);
  const std::vector<std::string> names = DeleteNames();
  for (auto _ : st) {
    st.PauseTiming();
    MakeDeleteNames(s.floor());
    st.ResumeTiming();
    s.floor().Delete(names);
  }
}

// Add one member, then (untimed) take it out again, and the reverse.
void MemberChange(benchmark::State& st, BenchStore& s, const std::string& group,
                  const char* user, bool add, bool floor) {
  const APIEntryFunc entry = ModuleEntry("KOVA.Core.Group.Member", add ? "add" : "remove");
  const Json::Value params = Params({{"group", group}, {"name", user}});
  for (auto _ : st) {
    st.PauseTiming();
    if (floor && add) {
      s.floor().RemoveMember(group, user);
    } else if (floor) {
      s.floor().AddMember(group, user);
    } else if (add) {
      LibraryRun("DELETE FROM group_members WHERE fold = ?2"
                 " AND group_id = (SELECT id FROM groups WHERE fold = ?1)", {group, user});
    } else {
      LibraryRun("INSERT OR IGNORE INTO group_members(group_id, pos, name, fold) SELECT g.id,"
                 " (SELECT coalesce(max(pos) + 1, 0) FROM group_members WHERE group_id = g.id),"
                 " ?2, ?2 FROM groups g WHERE g.fold = ?1 AND NOT EXISTS (SELECT 1 FROM"
                 " group_members m WHERE m.group_id = g.id AND m.fold = ?2)", {group, user});
    }
    st.ResumeTiming();
    if (floor) {
      if (add)
        s.floor().AddMember(group, user);
      else
        s.floor().RemoveMember(group, user);
    } else if (!CallEntry(entry, params)) {
      st.SkipWithError("member change refused");
      return;
    }
  }
  s.floor().RemoveMember(group, user);
}
void AddMember(benchmark::State& st) {
  BenchStore& s = Groups(st);
  MemberChange(st, s, Middle(s), "admin", true, false);
}
void AddMember_Floor(benchmark::State& st) {
  BenchStore& s = Groups(st);
  MemberChange(st, s, Middle(s), "admin", true, true);
}
void RemoveMember(benchmark::State& st) {
  BenchStore& s = Groups(st);
  MemberChange(st, s, Middle(s), "admin", false, false);
}
void RemoveMember_Floor(benchmark::State& st) {
  BenchStore& s = Groups(st);
  MemberChange(st, s, Middle(s), "admin", false, true);
}
void BigAddMember(benchmark::State& st) { MemberChange(st, Big(), "many", "extra", true, false); }
void BigAddMember_Floor(benchmark::State& st) { MemberChange(st, Big(), "many", "extra", true, true); }
void BigRemoveMember(benchmark::State& st) {
  MemberChange(st, Big(), "many", "extra", false, false);
}
void BigRemoveMember_Floor(benchmark::State& st) {
  MemberChange(st, Big(), "many", "extra", false, true);
}
void BigReadMembers_Floor(benchmark::State& st) {
  BenchStore& s = Big();
  for (auto _ : st) benchmark::DoNotOptimize(s.floor().Members("many"));
}

void AdminCheckGroup(benchmark::State& st) {
  BenchStore& s = Groups(st);
  Json::Value names(Json::arrayValue);
  names.append("administrators");
  names.append(Middle(s));
  Repeat(st, "KOVA.Core.Group", "admin_check", Params({{"name", names}}));
}
void AdminCheckGroup_Floor(benchmark::State& st) {
  BenchStore& s = Groups(st);
  const std::string other = Middle(s);
  for (auto _ : st) {
    benchmark::DoNotOptimize(s.floor().IsAdminGroup("administrators"));
    benchmark::DoNotOptimize(s.floor().IsAdminGroup(other));
  }
}
void AdminCheckMember(benchmark::State& st) {
  Groups(st);
  Json::Value names(Json::arrayValue);
  names.append("admin");
  names.append("guest");
  Repeat(st, "KOVA.Core.Group.Member", "admin_check", Params({{"name", names}}));
}
void AdminCheckMember_Floor(benchmark::State& st) {
  BenchStore& s = Groups(st);
  for (auto _ : st) {
    benchmark::DoNotOptimize(s.floor().IsAdminMember("admin"));
    benchmark::DoNotOptimize(s.floor().IsAdminMember("guest"));
  }
}

#define SIZES(fn) \
  BENCHMARK(fn)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseRealTime()
#define BIG(fn) BENCHMARK(fn)->Arg(kBigMembers)->Unit(benchmark::kMicrosecond)->UseRealTime()

SIZES(List);
SIZES(List_Floor);
SIZES(ListMiddle);
SIZES(ListMiddle_Floor);
SIZES(ListEnd);
SIZES(ListEnd_Floor);
SIZES(ListSubstr);
SIZES(ListSubstr_Floor);
SIZES(GetByName);
SIZES(GetByName_Floor);
SIZES(GetByGid);
SIZES(GetByGid_Floor);
SIZES(Create);
SIZES(Create_Floor);
SIZES(Rename);
SIZES(Rename_Floor);
SIZES(Delete100);
SIZES(Delete100_Floor);
SIZES(AddMember);
SIZES(AddMember_Floor);
SIZES(RemoveMember);
SIZES(RemoveMember_Floor);
SIZES(AdminCheckGroup);
SIZES(AdminCheckGroup_Floor);
SIZES(AdminCheckMember);
SIZES(AdminCheckMember_Floor);
BIG(BigAddMember);
BIG(BigAddMember_Floor);
BIG(BigReadMembers_Floor);
BIG(BigRemoveMember);
BIG(BigRemoveMember_Floor);

}  // namespace

int main(int argc, char** argv) { return kova::bench::RunWithRatios(argc, argv); }
