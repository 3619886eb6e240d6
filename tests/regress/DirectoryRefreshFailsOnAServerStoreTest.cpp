// Fault: on a PostgreSQL store no directory refresh ever ran. The refresh
// lock was a file named after the store, which for a server address names
// no folder ("the refresh lock beside the store cannot be taken"), and the
// LDAP settings were read with SQLite's GLOB, which the server refuses. On a
// server the lock is now one the server holds for the refreshing
// connection, so refreshes from several machines on the store still take
// turns. Two refreshes at once: both succeed, and the directory's entries
// are written once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Slapd.h"
#include "StoreAtSlapd.h"
#include "TempStore.h"

namespace kova::test {
namespace {

TEST(DirectoryRefreshFailsOnAServerStore, RefreshesAtOnceTakeTurns) {
  std::string ldif = UserLdif("ann", 5000);
  for (int i = 0; i < 200; ++i) ldif += GroupLdif(false, "grp" + std::to_string(i), 6000 + i, {"ann"});
  Slapd slapd(SlapdConfig{}, ldif);
  ASSERT_TRUE(slapd.ok());
  TempStore store;
  ASSERT_TRUE(PointStoreAt(store, slapd));
  auto tool = [&](std::vector<std::string> args) { return OnStore(store, std::move(args)); };

  CliResult first, second;
  std::thread other([&] { second = tool({"ldap", "refresh"}); });
  first = tool({"ldap", "refresh"});
  other.join();
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(second.status, 0) << second.err;
  // Whichever came second found everything written already.
  std::vector<std::string> changes;
  for (const CliResult* r : {&first, &second}) {
    const size_t semi = r->out.find("; ");
    changes.push_back(r->out.substr(semi + 2, r->out.find(';', semi + 2) - semi - 2));
  }
  std::sort(changes.begin(), changes.end());
  EXPECT_EQ(changes, (std::vector<std::string>{"+0 ~0 -0", "+201 ~0 -0"}));
  Json::Value status = ParseJson(tool({"ldap", "status"}).out);
  EXPECT_EQ(status["groups"], 200);
  EXPECT_EQ(status["users"], 1);
}

}  // namespace
}  // namespace kova::test
