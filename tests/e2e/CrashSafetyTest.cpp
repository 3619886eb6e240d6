// Two hosts on one store, each with its own root as two appliances have,
// killed with SIGKILL one after the other in the middle of write bursts,
// then started again: the store is intact, keeps every write that was
// acknowledged, has no member row without its group and never more local
// groups than "maxgroups", keeps its row counts equal to count(*), and the
// lock files the dead hosts left behind do not stop the next ones.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "ClientUsers.h"
#include "Host.h"
#include "OwnGroups.h"
#include "StoreView.h"
#include "StoreFacts.h"
#include "TempStore.h"

namespace kova::test {
namespace {

using workload::OwnGroups;
using workload::Tally;

constexpr int kHosts = 2;
constexpr int kClients = 4;
constexpr int kRounds = 5;
constexpr int kMaxGroups = 20;
// Each client may hold this many groups: together more than the limit allows.
constexpr int kGroupsPerClient = 10;
constexpr const char* kLockWait = "5000";

std::string UserName(int client, int i) { return "u" + std::to_string(client) + "x" + std::to_string(i); }

std::string Fixture() {
  Json::Value f = ClientUsersFixture({kClients, 3, 2000, UserName});
  f["config"]["maxgroups"] = std::to_string(kMaxGroups);
  return f.toStyledString();
}

// The store as the killed host left it, judged without any library code.
void CheckStore(const TempStore& store, std::vector<OwnGroups>* clients, long round) {
  facts::DbPtr db = facts::OpenStore(store.store_path());
  ASSERT_TRUE(db);
  EXPECT_EQ(facts::IntegrityCheck(db.get()), "ok") << "round " << round;
  EXPECT_EQ(facts::OrphanMemberRows(db.get()), 0) << "round " << round;
  EXPECT_LE(facts::LocalGroupCount(db.get()), kMaxGroups) << "round " << round;
  EXPECT_EQ(WrongRowCounts(*db), "") << "round " << round;
  const facts::GroupMembers stored = facts::LocalGroups(db.get());
  for (OwnGroups& c : *clients) {
    for (const std::string& fault : c.Reconcile(stored)) ADD_FAILURE() << "round " << round << ": " << fault;
  }
}

TEST(CrashSafety, KilledHostLosesNoAcknowledgedWrite) {
  TempStore store(Fixture());
  std::vector<OwnGroups> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back("c" + std::to_string(c) + "-",
                         std::vector<std::string>{UserName(c, 0), UserName(c, 1), UserName(c, 2)},
                         1234u + c, kGroupsPerClient);
  }
  std::mt19937 rng(std::random_device{}());
  Tally total;
  long at_limit = 0;  // creations refused for the group limit
  // Two appliances: their own roots (lock files), one store.
  const std::string roots[kHosts] = {store.root(), store.dir().Join("second-root")};
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    std::unique_ptr<Host> hosts[kHosts];
    for (int h = 0; h < kHosts; ++h) {
      hosts[h] = std::make_unique<Host>(store, roots[h],
                                        std::vector<std::string>{"--lock-wait-ms", kLockWait});
      ASSERT_GT(hosts[h]->pid(), 0);
    }
    if (round > 0) {
      for (const std::string& root : roots) {
        // The dead host's lock file is still there; its flock died with it.
        struct stat st;
        EXPECT_EQ(::stat((root + "/tmp/grouplock").c_str(), &st), 0) << root;
      }
      Json::Value p(Json::objectValue);
      p["name"] = "probe";
      for (auto& host : hosts) {
        const workload::Sent created = workload::Send(*host, workload::kGroupApi, "create", p);
        EXPECT_TRUE(created.ok() || created.code() == 3209) << created.json.toStyledString();
        if (created.ok()) {
          const workload::Sent deleted = workload::Send(*host, workload::kGroupApi, "delete", p);
          EXPECT_TRUE(deleted.ok()) << deleted.json.toStyledString();
        }
      }
    }

    std::vector<Tally> tallies(kClients);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c) {
      threads.emplace_back([&, c] {
        Host& host = *hosts[c % kHosts];
        while (!stop.load() && clients[c].Write(host, &tallies[c])) {
        }
      });
    }
    // One dies mid-traffic while the other still writes, then the other.
    for (auto& host : hosts) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100 + rng() % 400));
      host->Kill();
    }
    stop.store(true);
    for (std::thread& t : threads) t.join();
    for (const Tally& t : tallies) {
      total.acked += t.acked;
      total.refused += t.refused;
      total.unanswered += t.unanswered;
      for (const auto& code : t.codes) {
        if (code.first == 3209) at_limit += code.second;
        EXPECT_TRUE(code.first == 3209) << code.second << " writes refused with " << code.first;
      }
      for (const std::string& fault : t.faults) ADD_FAILURE() << fault;
    }
    CheckStore(store, &clients, round);
  }
  // The last host's store, served again: a write goes through at once.
  Host host(store, {"--lock-wait-ms", kLockWait});
  Json::Value p(Json::objectValue);
  p["group"] = "everyone";
  p["name"] = UserName(0, 0);
  EXPECT_TRUE(workload::Send(host, workload::kMemberApi, "add", p).ok());

  std::cout << "[ crash    ] " << kRounds << " x " << kHosts << " kills: " << total.acked << " writes acknowledged, "
            << total.refused << " refused (" << at_limit << " at the group limit), "
            << total.unanswered << " in flight at a kill; acknowledged and lost: 0 unless "
            << "reported above\n";
  EXPECT_GT(total.acked, 0);
  EXPECT_GT(at_limit, 0) << "the bursts never reached the group limit";
}

}  // namespace
}  // namespace kova::test
