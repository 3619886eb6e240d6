// Fault: the directory refresh took its turn through a flock on a file
// beside the store, and a PostgreSQL store is an address, not a file: every
// refresh of it failed ("the refresh lock beside the store cannot be
// taken"), and refreshes from several appliances would not have taken turns.
// (It then read its settings with GLOB, which PostgreSQL does not know.) On a
// server the turn is now an advisory lock; the refresh waits while another
// holds it, on either engine.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Slapd.h"
#include "StoreAtSlapd.h"
#include "StoreView.h"
#include "TempStore.h"

namespace kova::test {
namespace {

TEST(RefreshCannotLockAServerStore, ARefreshRunsAndWaitsForTheOneBeforeIt) {
  Slapd slapd(SlapdConfig{}, GroupLdif(false, "dev", 5000, {"ann"}, "Developers"));
  ASSERT_TRUE(slapd.ok());
  TempStore store;
  ASSERT_TRUE(PointStoreAt(store, slapd));

  // Another refresh holds the turn.
  StoreView view(store.store_path());
  int fd = -1;
  if (view.embedded()) {
    fd = open((store.store_path() + ".ldap-refresh").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
  } else {
    ASSERT_EQ(view.Exec("SELECT pg_advisory_lock(1802466914)"), "");
  }
  std::atomic<bool> done{false};
  CliResult refreshed;
  std::thread refresh([&] {
    refreshed = OnStore(store, {"ldap", "refresh"});
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(done) << "the refresh did not wait for its turn: " << refreshed.out
                     << refreshed.err;
  if (view.embedded())
    close(fd);
  else
    EXPECT_EQ(view.Exec("SELECT pg_advisory_unlock(1802466914)"), "");
  refresh.join();
  EXPECT_EQ(refreshed.status, 0) << refreshed.err;
  EXPECT_EQ(view.Text("SELECT name FROM ldap_groups"), "dev@example.com");
}

}  // namespace
}  // namespace kova::test
