// Fault: two appliances on one store each have their own lock files, so
// their read-modify-writes interleave: a member add or remove, a rename
// (which wrote back the member list it had read) or an extra-administrator
// add or delete written through one host put back the whole list it had
// read and undid a change acknowledged meanwhile through another. A write
// now applies only its own change to what is stored. And a group chosen by
// number but renamed through another host between the module's lookups by
// number and by name was answered 3205 (or 3299 for "set"); the number is
// now looked up again.
//
// Three hosts on one store, each with its own root (or, as a control, one
// shared root), twelve clients for a few seconds: member adds and removes
// of their own users in shared groups, renames of the shared groups,
// extra-administrator adds and deletes, creates at the group limit and
// renames of their own groups. Each client then finds every change it got
// acknowledged in the store; the limit holds; no gid or caseless name twice;
// no answer but 200.
#include <gtest/gtest.h>
#include <json/value.h>
#include <json/writer.h>

#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ClientUsers.h"
#include "Host.h"
#include "TempStore.h"

namespace kova::test {
namespace {

constexpr int kHosts = 3;
constexpr int kClients = 12;
constexpr int kPools = 3;           // groups every client changes
constexpr uint32_t kPoolGid = 1500;  // pool p has gid kPoolGid + p
constexpr int kUsersPerClient = 3;
constexpr int kMaxGroups = 30;  // 3 built-in + 3 pools: 24 creations fit
constexpr int kAdminMax = 10;
constexpr auto kRunFor = std::chrono::seconds(4);

// Every name here is ASCII, so lowering it is its caseless form.
std::string Lower(std::string s) {
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return s;
}

std::string UserName(int c, int i) { return "x" + std::to_string(c) + "u" + std::to_string(i); }
std::string AdminName(int c) { return "CORP\\x" + std::to_string(c); }

std::string Fixture() {
  Json::Value f = ClientUsersFixture({kClients, kUsersPerClient, 4000, UserName});
  f["config"]["maxgroups"] = std::to_string(kMaxGroups);
  for (int p = 0; p < kPools; ++p) {
    Json::Value g(Json::objectValue);
    g["name"] = "pool" + std::to_string(p);
    g["gid"] = kPoolGid + p;
    f["groups"].append(g);
  }
  f["domain"]["joined"] = true;
  return f.toStyledString();
}

struct Answer {
  int status = 0;
  Json::Value json;
  bool ok() const { return status == 200 && json["success"].asBool(); }
  int code() const { return json["error"]["code"].isInt() ? json["error"]["code"].asInt() : 0; }
};

Answer Send(Host& host, const std::string& api, const std::string& method,
            const Json::Value& params, std::string* sent) {
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  *sent = method + " " + Json::writeString(w, params);
  HttpAnswer a = host.Raw("POST", "/api/" + api + "/1/" + method, Json::writeString(w, params),
                          host.token());
  return Answer{a.status, a.json};
}

// What one client got acknowledged, and what it saw go wrong.
struct Client {
  int id = 0;
  std::mt19937 rng;
  std::map<std::pair<int, std::string>, bool> member;  // (pool, own user) -> in it
  bool admin = false;                                  // its extra administrator listed
  std::set<std::string> groups;                        // its own groups
  int next = 0;
  long acked = 0, refused = 0, wrong = 0;
  std::map<int, long> codes;
  std::vector<std::string> faults;
  std::string last;  // the request booked next, for the report

  // Books an answer; refusals with a code in `expected` are fine.
  bool Book(const Answer& a, std::initializer_list<int> expected) {
    if (a.status != 200) {
      Fault("HTTP " + std::to_string(a.status) + " " + a.json.toStyledString());
      return false;
    }
    if (a.ok()) {
      ++acked;
      return true;
    }
    ++refused;
    ++codes[a.code()];
    bool fine = false;
    for (int code : expected) fine = fine || a.code() == code;
    if (!fine) Fault(last + " refused with " + std::to_string(a.code()));
    return false;
  }

  // Counts every wrong answer; the first few are kept for the report.
  void Fault(std::string what) {
    if (++wrong <= 3) faults.push_back(std::move(what));
  }

  void Step(Host& host) {
    const int pick = static_cast<int>(rng() % 100);
    Json::Value p(Json::objectValue);
    if (pick < 60) {
      const int pool = static_cast<int>(rng() % kPools);
      const std::string user = UserName(id, static_cast<int>(rng() % kUsersPerClient));
      bool& in = member[{pool, user}];
      p["gid"] = kPoolGid + pool;
      p["name"] = user;
      if (Book(Send(host, "KOVA.Core.Group.Member", in ? "remove" : "add", p, &last), {})) in = !in;
    } else if (pick < 68) {
      // Shared groups change their names under the member writes.
      p["gid"] = kPoolGid + static_cast<uint32_t>(rng() % kPools);
      p["new_name"] = "pool-" + std::to_string(id) + "-" + std::to_string(next++);
      Book(Send(host, "KOVA.Core.Group", "set", p, &last), {});
    } else if (pick < 80) {
      p["category"] = "domain";
      Json::Value entry(Json::objectValue);
      entry["name"] = AdminName(id);
      entry["type"] = "user";
      p["list"].append(entry);
      // Twelve clients, ten places: an add may find the list full.
      if (Book(Send(host, "KOVA.Core.Group.ExtraAdmin", admin ? "delete" : "add", p, &last), {3217}))
        admin = !admin;
    } else if (pick < 92 || groups.empty()) {
      const std::string name = "own" + std::to_string(id) + "-" + std::to_string(next++);
      p["name"] = name;
      if (Book(Send(host, "KOVA.Core.Group", "create", p, &last), {3209})) groups.insert(name);
    } else {
      auto it = groups.begin();
      std::advance(it, rng() % groups.size());
      const std::string from = *it;
      const std::string to = "own" + std::to_string(id) + "-" + std::to_string(next++);
      p["name"] = from;
      p["new_name"] = to;
      if (Book(Send(host, "KOVA.Core.Group", "set", p, &last), {})) {
        groups.erase(from);
        groups.insert(to);
      }
    }
  }
};

// The store as exported, judged per client; returns the changes lost.
long Judge(const Json::Value& exported, std::vector<Client>* clients) {
  std::map<uint32_t, std::set<std::string>> members;  // by gid, folded
  std::set<std::string> names;
  std::set<uint32_t> gids;
  for (const Json::Value& g : exported["groups"]) {
    const std::string name = g["name"].asString();
    EXPECT_TRUE(names.insert(Lower(name)).second) << "name twice: " << name;
    EXPECT_TRUE(gids.insert(g["gid"].asUInt()).second) << "gid twice: " << g["gid"];
    for (const Json::Value& m : g["members"])
      members[g["gid"].asUInt()].insert(Lower(m.asString()));
  }
  EXPECT_LE(exported["groups"].size(), static_cast<Json::ArrayIndex>(kMaxGroups));
  std::set<std::string> admins;
  for (const Json::Value& u : exported["domain"]["admins"]["users"]) admins.insert(u.asString());
  EXPECT_LE(admins.size(), static_cast<size_t>(kAdminMax));
  std::set<std::string> own;
  for (const Json::Value& g : exported["groups"]) {
    const std::string name = g["name"].asString();
    if (name.rfind("own", 0) == 0) own.insert(name);
  }

  constexpr long kReported = 10;  // losses named one by one; all are counted
  long lost = 0;
  size_t own_acked = 0;
  for (Client& c : *clients) {
    for (const auto& [key, in] : c.member) {
      const bool stored = members[kPoolGid + key.first].count(Lower(key.second)) != 0;
      if (stored != in && ++lost <= kReported) {
        ADD_FAILURE() << "client " << c.id << ": " << key.second << (in ? " added to" : " removed from")
                      << " pool " << key.first << ", the store says otherwise";
      }
    }
    if ((admins.count(AdminName(c.id)) != 0) != c.admin && ++lost <= kReported) {
      ADD_FAILURE() << "client " << c.id << ": extra administrator " << AdminName(c.id)
                    << (c.admin ? " added" : " deleted") << ", the store says otherwise";
    }
    for (const std::string& g : c.groups) {
      if (own.count(g) == 0 && ++lost <= kReported) {
        ADD_FAILURE() << "client " << c.id << ": group " << g << " lost";
      }
    }
    own_acked += c.groups.size();
  }
  // Nothing stored that no client got acknowledged.
  EXPECT_EQ(own.size(), own_acked);
  for (int p = 0; p < kPools; ++p) EXPECT_EQ(gids.count(kPoolGid + p), 1u) << "pool " << p;
  return lost;
}

enum class Roots { kSeparate, kShared };

class LostUpdateAcrossMachines : public ::testing::TestWithParam<Roots> {};

TEST_P(LostUpdateAcrossMachines, EveryAcknowledgedChangeIsStored) {
  TempStore store(Fixture());
  std::vector<std::unique_ptr<Host>> hosts;
  for (int h = 0; h < kHosts; ++h) {
    const std::string root = GetParam() == Roots::kSeparate
                                 ? store.dir().Join("root" + std::to_string(h))
                                 : store.root();
    hosts.push_back(std::make_unique<Host>(store, root, std::vector<std::string>{}));
    ASSERT_GT(hosts.back()->pid(), 0);
  }
  std::vector<Client> clients(kClients);
  for (int c = 0; c < kClients; ++c) {
    clients[c].id = c;
    clients[c].rng.seed(777u + c);
  }
  const auto end = std::chrono::steady_clock::now() + kRunFor;
  std::vector<std::thread> threads;
  for (int c = 0; c < kClients; ++c) {
    threads.emplace_back([&, c] {
      while (std::chrono::steady_clock::now() < end) clients[c].Step(*hosts[c % kHosts]);
    });
  }
  for (std::thread& t : threads) t.join();
  hosts.clear();  // each stops on SIGTERM and must exit cleanly

  long acked = 0, refused = 0, wrong = 0, at_limit = 0, list_full = 0;
  for (const Client& c : clients) {
    acked += c.acked;
    refused += c.refused;
    wrong += c.wrong;
    for (const std::string& f : c.faults) ADD_FAILURE() << "client " << c.id << ": " << f;
    auto it = c.codes.find(3209);
    if (it != c.codes.end()) at_limit += it->second;
    it = c.codes.find(3217);
    if (it != c.codes.end()) list_full += it->second;
  }
  const long lost = Judge(store.Export(), &clients);
  std::cout << "[ machines ] " << kHosts << " hosts ("
            << (GetParam() == Roots::kSeparate ? "own roots" : "one root") << "), " << kClients
            << " clients, " << kRunFor.count() << " s: " << acked << " changes acknowledged, "
            << lost << " lost; " << refused << " refused (" << at_limit << " at the group limit, "
            << list_full << " with the administrator list full); " << wrong
            << " wrong answers\n";
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(acked, 0);
  EXPECT_GT(at_limit, 0) << "the creations never reached the group limit";
}

INSTANTIATE_TEST_SUITE_P(Roots, LostUpdateAcrossMachines,
                         ::testing::Values(Roots::kSeparate, Roots::kShared),
                         [](const ::testing::TestParamInfo<Roots>& info) {
                           return info.param == Roots::kSeparate ? "OwnRoots" : "OneRoot";
                         });

}  // namespace
}  // namespace kova::test
