// Opening a store that is already at the library's schema version must not
// write: a connection opened while another holds the store's write lock
// (a long import, another machine's write) would otherwise wait for that
// writer and, past the busy limit, fail a plain read.
#include <gtest/gtest.h>

#include <string>

#include "StoreView.h"
#include "TempStore.h"

namespace kova::test {
namespace {

TEST(StoreOpenWaitsForAWriter, AReadOpensBesideAHeldWriteLock) {
  TempStore store;
  StoreView writer(store.store_path());
  ASSERT_EQ(writer.BeginWrite(), "");

  // A new process opens the store afresh while the write is still open.
  const CliResult read = RunCli({"--store", store.store_path(), "--root", store.root(),
                                 "user", "list"});
  writer.Exec("ROLLBACK");

  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_NE(read.out.find("admin"), std::string::npos) << read.out;
}

}  // namespace
}  // namespace kova::test
