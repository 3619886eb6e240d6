// Fault: names that look like other names were accepted for new groups:
// "administrators\u200b", "users\u200b", " administrators" and
// "rtl\u202egnp.exe" (shown as "rtlexe.png") were all created. New and
// changed names now refuse format characters and white space at either end
// with 3208; stored names stay as they are.
#include <gtest/gtest.h>

#include <string>

#include "Host.h"
#include "TempStore.h"

namespace kova::test {
namespace {

constexpr const char* kFixture = R"json({
  "users": [{"name": "admin", "uid": 0}],
  "groups": [{"name": "administrators", "gid": 0, "members": ["admin"]},
             {"name": "staff", "gid": 1000},
             {"name": "old name ", "gid": 1001}]
})json";

TEST(DeceptiveGroupNamesAreCreated, NewAndChangedNamesAreRefused) {
  TempStore store(kFixture);
  Host host(store);
  const std::string before = store.Export()["groups"].toStyledString();
  for (const char* name : {"administrators\u200b", "users\u200b", " administrators",
                           "rtl\u202egnp.exe", "staff\t", "\u00a0staff", "zero\ufeffwidth"}) {
    SCOPED_TRACE(name);
    Json::Value create(Json::objectValue);
    create["name"] = name;
    Json::Value answer = host.Call("KOVA.Core.Group", "create", create);
    EXPECT_EQ(ErrorCode(answer), 3208) << answer.toStyledString();
    Json::Value set(Json::objectValue);
    set["name"] = "staff";
    set["new_name"] = name;
    answer = host.Call("KOVA.Core.Group", "set", set);
    EXPECT_EQ(ErrorCode(answer), 3208) << answer.toStyledString();
  }
  EXPECT_EQ(store.Export()["groups"].toStyledString(), before);
  // A stored name keeps working as it is.
  Json::Value answer = host.Call("KOVA.Core.Group", "set",
                                 ParseJson(R"({"name": "old name ", "description": "kept"})"));
  EXPECT_TRUE(Succeeded(answer)) << answer.toStyledString();
}

}  // namespace
}  // namespace kova::test
