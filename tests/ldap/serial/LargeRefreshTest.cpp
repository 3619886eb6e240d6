// A refresh of 100,000 groups (25,000 on PostgreSQL) writes in short batches: a local write while it
// runs waits for the store no longer than one batch. Measured three ways,
// over the whole refresh: the longest batch as the refresh timed it, the wait
// for the store's write lock alone (a connection of its own that takes it as
// the library's writers do), and a whole local group creation through
// the library (which adds its own work and, on a busy machine, its own
// scheduling delays; printed, not bounded).
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "DirectoryKit.h"
#include "PgDatabase.h"
#include "Slapd.h"
#include "StoreView.h"
#include "TempStore.h"
#include "kova/account.h"
#include "kova/accounts/Ldap.h"

namespace kova::test::directory {
namespace {

// On PostgreSQL every batch is a round trip more, and the refresh takes
// about four times as long: a quarter of the groups there still spans
// hundreds of batches, at the cost of the SQLite run.
int LargeGroups() { return PgCluster().empty() ? 100000 : 25000; }
// How long a local write may wait behind a refresh batch. On a machine with
// more runnable processes than cores, a batch can be put off the CPU while it
// holds the lock, and the wait measures the machine: there only a refresh
// written as one long transaction (seconds) is caught.
constexpr auto kMaxWait = std::chrono::milliseconds(200);
constexpr auto kMaxWaitOverloaded = std::chrono::milliseconds(1000);

// The one-minute load average per core (0 when unknown).
double LoadPerCore() {
  double load = 0;
  FILE* f = std::fopen("/proc/loadavg", "r");
  if (f) {
    if (std::fscanf(f, "%lf", &load) != 1) load = 0;
    std::fclose(f);
  }
  long cores = sysconf(_SC_NPROCESSORS_ONLN);
  return cores > 0 ? load / static_cast<double>(cores) : 0;
}

std::string LargeDirectory(int groups) {
  std::string ldif = UserLdif("ann", 5000);
  ldif.reserve(static_cast<size_t>(groups) * 150);
  for (int i = 0; i < groups; ++i) {
    std::string cn = "g" + std::to_string(i);
    ldif += "dn: cn=" + cn + ",ou=groups,dc=example,dc=com\nobjectClass: posixGroup\ncn: " + cn +
            "\ngidNumber: " + std::to_string(100000 + i) + "\nmemberUid: ann\n\n";
  }
  return ldif;
}

// One local group created and deleted again; how long the creation took.
std::chrono::steady_clock::duration CreateLocalGroup(int n) {
  std::string name = "probe" + std::to_string(n);
  GroupRecord* rec = nullptr;
  EXPECT_EQ(KOVAGroupAlloc(&rec, name.c_str(), KOVA_GID_ANY, nullptr), 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(KOVALocalAccountGroupSet(nullptr, rec), 0);
  auto took = std::chrono::steady_clock::now() - start;
  KOVAGroupFree(rec);
  const char* names[] = {name.c_str()};
  EXPECT_EQ(KOVALocalAccountGroupDelete(names, 1), 0);
  return took;
}

long long Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

TEST(LargeRefresh, ALocalWriteWaitsLessThanOneBatch) {
  const int groups = LargeGroups();
  Slapd slapd(SlapdConfig{}, LargeDirectory(groups));
  ASSERT_TRUE(slapd.ok());
  TempStore store;
  PointAt(store, slapd);
  store.UseInProcess();
  StoreView view(store.store_path());

  const double load_before = LoadPerCore();
  std::atomic<bool> done{false};
  kova::accounts::LdapRefreshResult refresh;
  int refresh_rc = -1;
  std::thread refresher([&] {
    refresh_rc = kova::accounts::RefreshLdap(&refresh);
    done = true;
  });
  std::chrono::steady_clock::duration longest_lock{}, longest_create{};
  int probes = 0;
  while (!done) {
    longest_lock = std::max(longest_lock, view.WriteLockWait());
    longest_create = std::max(longest_create, CreateLocalGroup(probes++));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  refresher.join();
  ASSERT_EQ(refresh_rc, 0) << refresh.error;
  EXPECT_EQ(refresh.groups, groups);
  EXPECT_EQ(refresh.added, groups + 1);
  RecordProperty("longest_lock_wait_ms", static_cast<int>(Ms(longest_lock)));
  RecordProperty("longest_local_create_ms", static_cast<int>(Ms(longest_create)));
  RecordProperty("longest_batch_us", static_cast<int>(refresh.longest_batch_us));
  std::cout << "during the refresh (" << refresh.elapsed_ms << " ms), over " << probes
            << " tries: longest wait for the write lock " << Ms(longest_lock)
            << " ms, longest local group creation " << Ms(longest_create)
            << " ms; the refresh held the lock at most " << refresh.longest_batch_us / 1000.0
            << " ms at a time\n";
  const double load = std::max(load_before, LoadPerCore());
  std::cout << "load average per core: " << load << "\n";
  // What the refresh itself holds is the bound that matters; a prober's wait
  // also counts the time it was not scheduled (a sanitizer build, a busy CI
  // machine), so it only has to show the refresh never held the store for
  // a long stretch, as one transaction for the whole read would (seconds).
  const auto bound = load <= 1.0 ? kMaxWait : kMaxWaitOverloaded;
  EXPECT_LT(std::chrono::microseconds(refresh.longest_batch_us), bound);
  EXPECT_LT(longest_lock, kMaxWaitOverloaded);
}

}  // namespace
}  // namespace kova::test::directory
