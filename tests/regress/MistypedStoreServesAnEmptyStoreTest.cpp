// A mistyped --store made a new empty store and served it. A store that does
// not exist is refused (exit 2, saying how to make one) and nothing is made.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "Host.h"
#include "Process.h"
#include "TempDir.h"

namespace kova::test {
namespace {

TEST(MistypedStoreServesAnEmptyStore, AMissingStoreIsRefusedAndNotMade) {
  TempDir dir;
  const std::string store = dir.Join("typo.db");
  const HostRun run = RunHostToExit(dir, {"--module", kModulePath, "--store", store, "--root",
                                          dir.Join("root"), "--token-file", dir.Join("token"),
                                          "--listen", "127.0.0.1:1"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(OutputLines(run.err), (std::vector<std::string>{
                                      "kova-webapi-host: no store at " + store +
                                      "; make one with `kova-accounts --store " + store + " init`"}));
  struct stat st;
  EXPECT_NE(stat(store.c_str(), &st), 0);  // nothing was made
}

}  // namespace
}  // namespace kova::test
