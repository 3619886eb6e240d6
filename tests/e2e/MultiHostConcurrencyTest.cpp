// Several host processes on one store and one root, many clients at once,
// each writing its own groups through one host and reading them back through
// another: no lost update, no stale read of an acknowledged change, no HTTP
// error, every lock wait within its bound; afterwards the store is intact.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include "ClientUsers.h"
#include "Host.h"
#include "OwnGroups.h"
#include "StoreFacts.h"
#include "TempStore.h"

namespace kova::test {
namespace {

using workload::OwnGroups;
using workload::Tally;

constexpr int kHosts = 3;
constexpr int kClients = 12;
constexpr int kGroupsPerClient = 6;  // 12 x 6 + 3 stays under the default 128
constexpr auto kRunFor = std::chrono::seconds(6);
constexpr long kLockWaitMs = 3000;
// Above the lock wait: a request also parses, reads the store and answers,
// slowly under the sanitizers on a busy machine.
constexpr long kMarginMs = 12000;

std::string UserName(int client, int i) {
  return "k" + std::to_string(client) + "u" + std::to_string(i);
}

std::string Fixture() { return ClientUsersFixture({kClients, 2, 3000, UserName}).toStyledString(); }

TEST(MultiHostConcurrency, ClientsOnThreeHostsLoseNothing) {
  TempStore store(Fixture());
  std::vector<std::unique_ptr<Host>> hosts;
  for (int h = 0; h < kHosts; ++h) {
    hosts.push_back(std::make_unique<Host>(
        store, std::vector<std::string>{"--lock-wait-ms", std::to_string(kLockWaitMs)}));
    ASSERT_GT(hosts.back()->pid(), 0);
  }
  std::vector<OwnGroups> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back("k" + std::to_string(c) + "-",
                         std::vector<std::string>{UserName(c, 0), UserName(c, 1)}, 99u + c,
                         kGroupsPerClient);
  }
  std::vector<Tally> tallies(kClients);
  const auto end = std::chrono::steady_clock::now() + kRunFor;
  std::vector<std::thread> threads;
  for (int c = 0; c < kClients; ++c) {
    threads.emplace_back([&, c] {
      Host& writer = *hosts[c % kHosts];
      Host& reader = *hosts[(c + 1) % kHosts];  // another process than the writer
      while (std::chrono::steady_clock::now() < end) {
        if (!clients[c].Write(writer, &tallies[c])) break;
        if (!clients[c].Read(reader, &tallies[c])) break;
      }
    });
  }
  for (std::thread& t : threads) t.join();

  Tally total;
  for (const Tally& t : tallies) {
    total.acked += t.acked;
    total.refused += t.refused;
    total.unanswered += t.unanswered;
    total.reads += t.reads;
    total.lock_timeouts += t.lock_timeouts;
    total.max_ms = std::max(total.max_ms, t.max_ms);
    if (t.min_lock_timeout_ms >= 0 &&
        (total.min_lock_timeout_ms < 0 || t.min_lock_timeout_ms < total.min_lock_timeout_ms)) {
      total.min_lock_timeout_ms = t.min_lock_timeout_ms;
    }
    for (const auto& code : t.codes) {
      EXPECT_EQ(code.first, 3202) << code.second << " requests failed with " << code.first;
    }
    for (const std::string& fault : t.faults) ADD_FAILURE() << fault;
  }
  EXPECT_EQ(total.unanswered, 0);
  EXPECT_LT(total.max_ms, kLockWaitMs + kMarginMs);
  // A lock timeout comes only after the whole wait, never early.
  if (total.lock_timeouts > 0) {
    EXPECT_GE(total.min_lock_timeout_ms, kLockWaitMs - 50);
  }
  hosts.clear();  // each stops on SIGTERM and must exit cleanly

  facts::DbPtr db = facts::OpenStore(store.store_path());
  ASSERT_TRUE(db);
  EXPECT_EQ(facts::IntegrityCheck(db.get()), "ok");
  EXPECT_EQ(facts::OrphanMemberRows(db.get()), 0);
  EXPECT_LE(facts::LocalGroupCount(db.get()), 128);
  const facts::GroupMembers stored = facts::LocalGroups(db.get());
  for (OwnGroups& c : clients) {
    for (const std::string& fault : c.Reconcile(stored)) ADD_FAILURE() << fault;
  }
  std::cout << "[ parallel ] " << kHosts << " hosts, " << kClients << " clients, "
            << std::chrono::duration_cast<std::chrono::seconds>(kRunFor).count() << " s: "
            << total.acked << " writes acknowledged, " << total.refused << " refused, "
            << total.reads << " reads checked, " << total.lock_timeouts << " lock timeouts, "
            << "slowest answer " << total.max_ms << " ms (bound " << kLockWaitMs + kMarginMs
            << " ms)\n";
  EXPECT_GT(total.acked, 0);
}

}  // namespace
}  // namespace kova::test
