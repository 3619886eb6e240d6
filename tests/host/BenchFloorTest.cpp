// The benchmark floor row: off unless asked for, and when served it answers
// from the store like any module row.
#include <gtest/gtest.h>

#include "TempStore.h"
#include "server/BenchFloor.h"
#include "server/Options.h"
#include "server/Router.h"

namespace kova::host {
namespace {

const std::vector<std::string> kRequired{"--module", "m.so", "--store", "s.db", "--root", "r",
                                         "--token-file", "t"};

TEST(BenchFloor, OptionTakesNoValueAndIsOffByDefault) {
  HostOptions o;
  std::string error;
  ASSERT_TRUE(ParseOptions(kRequired, &o, &error)) << error;
  EXPECT_FALSE(o.bench_floor);
  // The flag stands directly before --module: had it taken a value, it would swallow that word and
  // m.so would no longer be read as a module.
  std::vector<std::string> args{"--bench-floor"};
  args.insert(args.end(), kRequired.begin(), kRequired.end());
  ASSERT_TRUE(ParseOptions(args, &o, &error)) << error;
  EXPECT_TRUE(o.bench_floor);
  // The parse above already filled o, so a single m.so also shows that a second parse replaces the
  // list instead of adding to it.
  EXPECT_EQ(o.modules, std::vector<std::string>{"m.so"});
}

TEST(BenchFloor, ReadsTheAdministratorsGroup) {
  test::TempStore store(test::kInitFixture);
  // The entry is called in this process, with no server between, so the store has to be in use
  // before the call.
  store.UseInProcess();
  Router router;
  std::string error;
  ASSERT_TRUE(router.AddTable(BenchFloorTable(), &error)) << error;
  APIEntryFunc func = router.Find("KOVA.Bench.Floor", "1", "read");
  ASSERT_NE(func, nullptr);
  const Reply reply = Router::Call(func, Json::Value(Json::objectValue), "floor");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"success":true,"data":{"gid":0}})");
}

}  // namespace
}  // namespace kova::host
