// The benchmarks' HTTP floor: a module of bench/ that the host loads with
// --module beside the group module; its one row reads the administrators
// group by number.
#include <gtest/gtest.h>

#include <string>

#include "Host.h"
#include "TempStore.h"

namespace kova::test {
namespace {

TEST(BenchFloorModule, ReadsTheAdministratorsGroupThroughTheHost) {
  const std::string floor = FloorModulePath();
  if (floor.empty()) GTEST_SKIP() << "the benchmarks (and their floor module) are not built";
  TempStore store(kInitFixture);
  Host host(store, {"--module", floor});
  const Json::Value answer = host.Call("KOVA.Bench.Floor", "read");
  EXPECT_TRUE(answer["success"].asBool()) << answer.toStyledString();
  EXPECT_EQ(answer["data"], ParseJson(R"({"gid": 0})"));
  // The group module is served beside it.
  EXPECT_TRUE(host.Call("KOVA.Core.Group.ValidLocalAdmin", "list")["success"].asBool());
}

}  // namespace
}  // namespace kova::test
