// A request's log writes: inside a scope the events and reloads asked for
// are kept, and the end of the outermost scope commits them together, or
// none of them; outside any scope each is written at once.
#include <gtest/gtest.h>

#include <string>

#include "FaultCountdown.h"
#include "StoreView.h"
#include "TempStore.h"
#include "kova/accounts/RequestLog.h"
#include "kova/service.h"

namespace kova::test {
namespace {

constexpr const char* kFixture = R"json({"groups": [{"name": "staff", "gid": 1000}]})json";

class RequestLog : public ::testing::Test {
 protected:
  RequestLog() : store_(kFixture) { store_.UseInProcess(); }

  // "events/reloads" as a connection of our own reads them.
  std::string Rows() const {
    StoreView view(store_.store_path());
    return view.Text("SELECT count(*) FROM events") + "/" +
           view.Text("SELECT count(*) FROM reloads");
  }

  static void Delete100() {
    for (int i = 0; i < 100; ++i) {
      const std::string name = "g" + std::to_string(i);
      ASSERT_EQ(KOVALogSet1(2, 1, 0x11800600, name.c_str(), "", "", ""), 0);
    }
    ASSERT_EQ(KOVAServiceTypeReload(8), 0);
  }

  TempStore store_;
};

TEST_F(RequestLog, AScopeCommitsItsRowsTogetherAtItsEnd) {
  {
    kova::accounts::RequestLogScope outer;
    Delete100();
    {
      kova::accounts::RequestLogScope inner;
      ASSERT_EQ(KOVALogSet1(2, 1, 0x11800601, "x", "", "", ""), 0);
    }
    EXPECT_EQ(Rows(), "0/0");  // nested: only the outermost end writes
    EXPECT_EQ(outer.End(), 0);
    EXPECT_EQ(Rows(), "101/1");
  }
  EXPECT_EQ(Rows(), "101/1");  // End() wrote them; the destructor adds nothing
  ASSERT_EQ(KOVALogSet1(2, 1, 0x11800601, "y", "", "", ""), 0);
  EXPECT_EQ(Rows(), "102/1");  // no scope: at once
}

// Fail the n-th store step of the end for n = 1, 2, ...: the rows go in
// together or not at all.
TEST_F(RequestLog, AFailedCommitWritesNone) {
  for (StepFaultCountdown faults(200); faults.Next();) {
    SCOPED_TRACE(faults.n());
    store_.Import(kFixture);
    kova::accounts::RequestLogScope scope;
    Delete100();
    const int rc = faults.Run([&] { return scope.End(); });
    if (!faults.fired()) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(Rows(), "100/1");
      continue;
    }
    // A step after the commit (what follows a committed reload) cannot take
    // the rows back; one before it leaves none.
    EXPECT_EQ(Rows(), rc == 0 ? "100/1" : "0/0");
  }
}

}  // namespace
}  // namespace kova::test
