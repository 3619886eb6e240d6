// The library on several threads at once, and Setup switching stores under
// threads that already hold connections.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "TempStore.h"
#include "kova/account.h"
#include "kova/klib_error.h"
#include "kova/service.h"

namespace kova::test {
namespace {

// Two threads share one store in the first test and count unexpected results in an atomic, read
// after both have joined. In the second, an atomic step orders a worker and the main thread around
// a store switch: 1 means the worker has used the old store, 2 that the new one is in place.
TEST(Threads, LookupsAndWritesFromTwoThreadsAtOnce) {
  TempStore store;
  store.UseInProcess();
  constexpr int kRounds = 100;
  std::atomic<int> failures{0};
  auto work = [&](int id) {
    for (int i = 0; i < kRounds; ++i) {
      GroupRecord* rec = nullptr;
      if (KOVAGroupGet("administrators", &rec) != 0) ++failures;
      KOVAGroupFree(rec);
      if (KOVAGroupTotalValidLocalAdmin() != 1) ++failures;
      if (KOVALogSet1(2, 1, static_cast<uint32_t>(id), "t", "", "", "") != 0) ++failures;
      // This thread's error state is its own.
      uint32_t gid = 0;
      // Thread 0 asks for a group that exists, thread 1 for one that does not, so a shared error
      // state could show either thread the other's code.
      if (KOVAGroupGetGID(id ? "nobody" : "everyone", &gid) == 0) {
        if (KLIBCErrGet() != KLIB_ERR_NONE) ++failures;
      } else if (KLIBCErrGet() != KLIB_ERR_NOT_FOUND) {
        ++failures;
      }
    }
  };
  std::thread a(work, 0), b(work, 1);
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  // Each thread logs once a round, so 2 * 100 = 200 events must be stored.
  EXPECT_EQ(store.Export()["events"].size(), 2u * kRounds);
}

TEST(Threads, SetupSwitchesEveryThreadToTheNewStore) {
  TempStore first(R"json({"groups": [{"name": "one", "gid": 1}]})json");
  TempStore second(R"json({"groups": [{"name": "two", "gid": 2}]})json");
  first.UseInProcess();
  uint32_t gid = 0;
  EXPECT_EQ(KOVAGroupGetGID("one", &gid), 0);
  std::atomic<int> step{0};
  std::atomic<int> seen_one{-1}, seen_two{-1};
  std::thread worker([&] {
    uint32_t g = 0;
    seen_one = KOVAGroupGetGID("one", &g);  // opens this thread's connection
    step = 1;
    while (step != 2) std::this_thread::yield();
    seen_two = KOVAGroupGetGID("two", &g);
  });
  while (step != 1) std::this_thread::yield();
  second.UseInProcess();
  step = 2;
  worker.join();
  EXPECT_EQ(seen_one.load(), 0);
  EXPECT_EQ(seen_two.load(), 0);
  // The main thread used the first store too; "one" exists only there, so the lookup must now
  // fail.
  EXPECT_LT(KOVAGroupGetGID("one", &gid), 0);
}

}  // namespace
}  // namespace kova::test
