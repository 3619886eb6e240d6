// The client of bench/run (not a Google Benchmark program): seeds stores,
// and times single requests to a running kova-webapi-host over one keep-alive
// connection beside the same work done by the SQL floor (FloorSql.h) on the
// host's store file, or through libpq (PgFloor.h) on its PostgreSQL store,
// each as the median (p50) of sequential runs.
//
//   bench_http_client seed STORE GROUPS MEMBERS
//       fills a store made by `kova-accounts init` (SeedStore.h)
//   bench_http_client measure PORT TOKEN_FILE STORE GROUPS RUNS [big]
//       (STORE a file or a postgresql:// address)
//       prints "key microseconds" lines: http_floor (the host's floor row),
//       get, list0 / listmid / listend (a page of 100 at offset 0, N/2, N-100,
//       name_only off), listsubstr (a page of groups holding "5"), create,
//       rename, add, remove, delete (one group each, RUNS distinct groups),
//       delete100 (100 groups in one request); with "big", bigadd/bigremove
//       ("extra" into and out of "many"); and the floor's floor_* twins. Each
//       request is timed in blocks alternating with its floor twin and the
//       HTTP floor (see Pair). "big" also times bigget (get of "many"),
//       bigsame (add a user who is already a member) and bigrename (rename
//       "many" and back), all against floor_readmembers.
//   bench_http_client writers PORT TOKEN_FILE CONNECTIONS SECONDS PREFIX
//       creates groups PREFIX-c-i from CONNECTIONS keep-alive connections at
//       once for SECONDS and prints "creates_per_second p50_us p99_us".
#include <httplib.h>
#include <json/reader.h>
#include <json/writer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FloorSql.h"
#include "PgFloor.h"
#include "SeedStore.h"

namespace {

using Clock = std::chrono::steady_clock;
using kova::bench::Floor;
using kova::bench::GroupName;

double Micros(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::micro>(b - a).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

class Api {
 public:
  Api(int port, std::string token) : client_("127.0.0.1", port), token_(std::move(token)) {
    client_.set_keep_alive(true);
    // Without it, a request sent as head and body in two writes waits for
    // the server's delayed ACK (about 40 ms) every time.
    client_.set_tcp_nodelay(true);
    client_.set_read_timeout(60, 0);
  }
  // One request; exits on anything but a success answer.
  void Call(const std::string& path, const Json::Value& params) {
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    httplib::Headers headers{{"Authorization", "Bearer " + token_}};
    auto res = client_.Post(path, headers, Json::writeString(w, params), "application/json");
    if (!res || res->status != 200 || res->body.find("\"success\":true") == std::string::npos) {
      std::fprintf(stderr, "http_client: %s failed: %s\n", path.c_str(),
                   res ? res->body.c_str() : "no answer");
      std::exit(1);
    }
  }

 private:
  httplib::Client client_;
  std::string token_;
};

Json::Value Obj(std::initializer_list<std::pair<const char*, Json::Value>> items) {
  Json::Value p(Json::objectValue);
  for (const auto& kv : items) p[kv.first] = kv.second;
  return p;
}

using Step = std::function<void(int)>;

// Times `a` and `b` in alternating blocks of up to ten runs (A x10, B x10,
// then ten HTTP floor calls into `floor_samples`, and again), `runs` runs of
// each, each after its untimed setup when given. Blocks let a drift of the
// machine's speed reach both alike while each side mostly runs as it would
// alone: a write from the other connection makes the next read of this one
// start cold, which single alternation would charge to every run. Prints
// both medians under their keys.
void Pair(const char* key_a, const char* key_b, int runs, const Step& a, const Step& b,
          const Step& floor_call, std::vector<double>* floor_samples,
          const Step& setup_a = nullptr, const Step& setup_b = nullptr) {
  constexpr int kBlock = 10;
  std::vector<double> ta, tb;
  auto timed = [](const Step& f, int i) {
    const auto t0 = Clock::now();
    f(i);
    return Micros(t0, Clock::now());
  };
  for (int start = 0; start < runs; start += kBlock) {
    const int stop = std::min(runs, start + kBlock);
    for (int i = start; i < stop; ++i) {
      if (setup_a) setup_a(i);
      ta.push_back(timed(a, i));
    }
    for (int i = start; i < stop; ++i) {
      if (setup_b) setup_b(i);
      tb.push_back(timed(b, i));
    }
    for (int i = start; i < stop; ++i) floor_samples->push_back(timed(floor_call, i));
  }
  std::printf("%s %.1f\n%s %.1f\n", key_a, Median(ta), key_b, Median(tb));
}

void Print(const char* key, double us) { std::printf("%s %.1f\n", key, us); }

std::vector<std::string> Hundred(const char* prefix) {
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) names.push_back(prefix + std::to_string(i));
  return names;
}

template <typename FloorT>
void MakeHundred(FloorT& floor, const char* prefix) {
  for (const std::string& n : Hundred(prefix)) floor.Create(n, "");
}

// FloorT: Floor on a store file, PgFloor on a PostgreSQL store.
template <typename FloorT>
int Measure(int port, const std::string& token_file, const std::string& store, int groups,
            int runs, bool big) {
  std::ifstream in(token_file);
  std::string token;
  in >> token;
  Api api(port, token);
  FloorT floor(store);
  const std::string group = "/api/KOVA.Core.Group/1/";
  const std::string member = "/api/KOVA.Core.Group.Member/1/";
  const std::string mid = GroupName(groups / 2);
  auto list = [&](int offset, const char* substr) {
    Json::Value p = Obj({{"offset", offset}, {"limit", 100}, {"name_only", false}});
    if (substr) p["substr"] = substr;
    return p;
  };
  // Warm both connections and caches.
  for (int i = 0; i < 20; ++i) {
    api.Call("/api/KOVA.Bench.Floor/1/read", Json::Value(Json::objectValue));
    api.Call(group + "get", Obj({{"name", mid}}));
  }

  std::vector<double> floor_samples;
  const Step http_floor = [&](int) {
    api.Call("/api/KOVA.Bench.Floor/1/read", Json::Value(Json::objectValue));
  };
  auto pair = [&](const char* a_key, const char* b_key, int n, const Step& a, const Step& b,
                  const Step& setup_a = nullptr, const Step& setup_b = nullptr) {
    Pair(a_key, b_key, n, a, b, http_floor, &floor_samples, setup_a, setup_b);
  };

  pair("get", "floor_get", runs, [&](int) { api.Call(group + "get", Obj({{"name", mid}})); },
       [&](int) { floor.GetByName(mid); });
  struct Where { const char* key; const char* floor_key; int offset; const char* substr; };
  const Where pages[] = {{"list0", "floor_page0", 0, nullptr},
                         {"listmid", "floor_pagemid", groups / 2, nullptr},
                         {"listend", "floor_pageend", groups - 100, nullptr},
                         {"listsubstr", "floor_like", 0, "5"}};
  for (const Where& w : pages) {
    pair(w.key, w.floor_key, runs,
         [&](int) { api.Call(group + "list", list(w.offset, w.substr)); },
         [&](int) { floor.Page(w.offset, 100, w.substr ? w.substr : ""); });
  }

  auto hb = [](const char* p, int i) { return std::string(p) + std::to_string(i); };
  pair("create", "floor_create", runs,
       [&](int i) { api.Call(group + "create", Obj({{"name", hb("hb-", i)}, {"description", "d"}})); },
       [&](int i) { floor.Create(hb("fb-", i), "d"); });
  pair("rename", "floor_rename", runs,
       [&](int i) { api.Call(group + "set", Obj({{"name", hb("hb-", i)}, {"new_name", hb("hr-", i)}})); },
       [&](int i) { floor.Rename(hb("fb-", i), hb("fr-", i)); });
  pair("add", "floor_add", runs,
       [&](int i) { api.Call(member + "add", Obj({{"group", hb("hr-", i)}, {"name", "admin"}})); },
       [&](int i) { floor.AddMember(hb("fr-", i), "admin"); });
  pair("remove", "floor_remove", runs,
       [&](int i) { api.Call(member + "remove", Obj({{"group", hb("hr-", i)}, {"name", "admin"}})); },
       [&](int i) { floor.RemoveMember(hb("fr-", i), "admin"); });
  pair("delete", "floor_delete", runs,
       [&](int i) { api.Call(group + "delete", Obj({{"name", hb("hr-", i)}})); },
       [&](int i) { floor.Delete({hb("fr-", i)}); });

  const int hundreds = std::max(3, runs / 10);
  Json::Value names(Json::arrayValue);
  for (const std::string& n : Hundred("hd-")) names.append(n);
  pair("delete100", "floor_delete100", hundreds,
       [&](int) { api.Call(group + "delete", Obj({{"name", names}})); },
       [&](int) { floor.Delete(Hundred("hd-")); },
       [&](int) { MakeHundred(floor, "hd-"); }, [&](int) { MakeHundred(floor, "hd-"); });

  if (big) {
    const int few = groups >= 1000000 ? 3 : 5;
    pair("bigadd", "floor_readmembers", few,
         [&](int) { api.Call(member + "add", Obj({{"group", "many"}, {"name", "extra"}})); },
         [&](int) { floor.Members("many"); },
         [&](int) { floor.RemoveMember("many", "extra"); });
    pair("bigremove", "floor_bigremove", few,
         [&](int) { api.Call(member + "remove", Obj({{"group", "many"}, {"name", "extra"}})); },
         [&](int) { floor.RemoveMember("many", "extra"); },
         [&](int) { floor.AddMember("many", "extra"); },
         [&](int) { floor.AddMember("many", "extra"); });
    pair("bigget", "floor_readmembers_get", few,
         [&](int) { api.Call(group + "get", Obj({{"name", "many"}})); },
         [&](int) { floor.Members("many"); });
    pair("bigsame", "floor_readmembers_same", few,
         [&](int) { api.Call(member + "add", Obj({{"group", "many"}, {"name", "u0000000"}})); },
         [&](int) { floor.Members("many"); });
    // An even number of runs in a block of at most ten: "many" ends each
    // block under its own name, which the floor's read uses.
    const char* kBigNames[] = {"many", "many-r"};
    pair("bigrename", "floor_readmembers_rename", 2 * ((few + 1) / 2),
         [&](int i) {
           api.Call(group + "set",
                    Obj({{"name", kBigNames[i % 2]}, {"new_name", kBigNames[(i + 1) % 2]}}));
         },
         [&](int) { floor.Members("many"); });
    pair("floor_bigadd", "floor_readmembers_again", few,
         [&](int) { floor.AddMember("many", "extra"); }, [&](int) { floor.Members("many"); },
         [&](int) { floor.RemoveMember("many", "extra"); });
    floor.RemoveMember("many", "extra");
  }
  Print("http_floor", Median(floor_samples));
  return 0;
}

// CONNECTIONS clients create groups at once for SECONDS; every request's
// time counts.
int Writers(int port, const std::string& token_file, int connections, int seconds,
            const std::string& prefix) {
  std::ifstream in(token_file);
  std::string token;
  in >> token;
  const auto stop = Clock::now() + std::chrono::seconds(seconds);
  std::vector<std::vector<double>> times(static_cast<size_t>(connections));
  std::vector<std::thread> clients;
  const auto t0 = Clock::now();
  for (int c = 0; c < connections; ++c) {
    clients.emplace_back([&, c] {
      Api api(port, token);
      for (int i = 0; Clock::now() < stop; ++i) {
        const std::string name = prefix + "-" + std::to_string(c) + "-" + std::to_string(i);
        const auto a = Clock::now();
        api.Call("/api/KOVA.Core.Group/1/create", Obj({{"name", name}}));
        times[static_cast<size_t>(c)].push_back(Micros(a, Clock::now()));
      }
    });
  }
  for (std::thread& t : clients) t.join();
  const double elapsed = Micros(t0, Clock::now()) / 1e6;
  std::vector<double> all;
  for (const auto& v : times) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  if (all.empty()) return 1;
  const double p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  std::printf("%.1f %.1f %.1f\n", static_cast<double>(all.size()) / elapsed, all[all.size() / 2],
              p99);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 4 && a[0] == "seed") {
    kova::bench::SeedStore(a[1], std::stoi(a[2]), std::stoi(a[3]));
    return 0;
  }
  if ((a.size() == 6 || a.size() == 7) && a[0] == "measure") {
    const bool big = a.size() == 7 && a[6] == "big";
    if (a[3].rfind("postgresql://", 0) == 0)
      return Measure<kova::bench::PgFloor>(std::stoi(a[1]), a[2], a[3], std::stoi(a[4]),
                                           std::stoi(a[5]), big);
    return Measure<Floor>(std::stoi(a[1]), a[2], a[3], std::stoi(a[4]), std::stoi(a[5]), big);
  }
  if (a.size() == 6 && a[0] == "writers") {
    return Writers(std::stoi(a[1]), a[2], std::stoi(a[3]), std::stoi(a[4]), a[5]);
  }
  std::fprintf(stderr,
               "usage: bench_http_client seed STORE GROUPS MEMBERS\n"
               "       bench_http_client writers PORT TOKEN_FILE CONNECTIONS SECONDS PREFIX\n"
               "       bench_http_client measure PORT TOKEN_FILE STORE GROUPS RUNS [big]\n");
  return 2;
}
