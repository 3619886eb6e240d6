// Fault: "create" read the stored group back into the pointer that still held
// the record it had built, and released only one of the two. The built record
// must be released exactly once on every path; under LeakSanitizer the host
// then exits cleanly after creations that succeed, fail after storing, and
// fail before.
#include <gtest/gtest.h>

#include <string>

#include "Host.h"
#include "TempStore.h"
#include "WriteStore.h"

namespace kova::test {
namespace {

using namespace kova::test::writes;  // NOLINT(google-build-using-namespace)

constexpr const char* kFixture = R"json({
  "groups": [{"name": "administrators", "gid": 0, "description": "", "members": []}]})json";

TEST(CreateLeaksAllocatedRecord, HostExitsCleanlyAfterCreations) {
  TempStore store(kFixture);
  {
    Host host(store, {"--lock-wait-ms", "200"});
    for (int i = 0; i < 20; ++i) {
      Json::Value params;
      params["name"] = "g" + std::to_string(i);
      ASSERT_TRUE(Succeeded(host.Call("KOVA.Core.Group", "create", params)));
    }
    // Stored, then the read-back fails: the built record is still released.
    Json::Value fixture = ParseJson(kFixture);
    fixture["groups"].append(ParseJson(R"({"name": "g1", "gid": 1001, "members": []})"));
    fixture["failures"]["KOVAGroupGet"] = 0x0300;
    store.Import(fixture.toStyledString());
    Json::Value params;
    params["name"] = "late";
    EXPECT_EQ(ErrorCode(host.Call("KOVA.Core.Group", "create", params)), 3211);
    // Refused by the store after the record was built.
    params["name"] = "g1";
    EXPECT_EQ(ErrorCode(host.Call("KOVA.Core.Group", "create", params)), 3206);
  }  // ~Host: SIGTERM, and a clean exit (LeakSanitizer reports make it fail)
  EXPECT_TRUE(FindGroup(store.Export(), "late").isObject());
}

}  // namespace
}  // namespace kova::test
