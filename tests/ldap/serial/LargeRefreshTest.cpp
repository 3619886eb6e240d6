// A refresh of 100,000 groups writes in short batches: a local group created
// while it runs waits for the store no longer than one batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "DirectoryKit.h"
#include "Slapd.h"
#include "TempStore.h"
#include "kova/account.h"

namespace kova::test::directory {
namespace {

constexpr int kLargeGroups = 100000;
// How long a local write may wait behind a refresh batch.
constexpr auto kMaxWait = std::chrono::milliseconds(200);

std::string LargeDirectory() {
  std::string ldif = UserLdif("ann", 5000);
  ldif.reserve(static_cast<size_t>(kLargeGroups) * 150);
  for (int i = 0; i < kLargeGroups; ++i) {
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

TEST(LargeRefresh, ALocalCreateWaitsLessThanOneBatch) {
  Slapd slapd(SlapdConfig{}, LargeDirectory());
  ASSERT_TRUE(slapd.ok());
  TempStore store;
  PointAt(store, slapd);
  store.UseInProcess();

  std::atomic<bool> done{false};
  CliResult refresh;
  std::thread refresher([&] {
    refresh = Refresh(store);
    done = true;
  });
  std::chrono::steady_clock::duration longest{};
  int probes = 0;
  while (!done) {
    longest = std::max(longest, CreateLocalGroup(probes++));
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  refresher.join();
  ASSERT_EQ(refresh.status, 0) << refresh.err;
  EXPECT_EQ(refresh.out.rfind("ldap refresh: 100000 groups, 1 users; +100001 ~0 -0; ", 0), 0u)
      << refresh.out;
  auto longest_ms = std::chrono::duration_cast<std::chrono::milliseconds>(longest).count();
  RecordProperty("longest_local_create_ms", static_cast<int>(longest_ms));
  RecordProperty("probes", probes);
  std::cout << "longest local create during the refresh: " << longest_ms << " ms over " << probes
            << " creations; " << refresh.out;
  EXPECT_LT(longest, kMaxWait);
}

}  // namespace
}  // namespace kova::test::directory
