// Fault: texts reach the methods as C strings, so a text with U+0000 was cut
// short: create {"name":"nul\u0000tail","description":"d\u0000x"} made a
// group "nul" described "d", and get "administrators\u0000junk" answered
// "administrators". The host now refuses such a body with 400 and calls
// nothing.
#include <gtest/gtest.h>

#include <string>

#include "Host.h"
#include "TempStore.h"

namespace kova::test {
namespace {

TEST(BodyTextWithNulIsCutShort, TheBodyIsRefused) {
  TempStore store;
  Host host(store);
  const std::string before = store.Export().toStyledString();
  struct Case {
    const char* method;
    const char* body;
  } cases[] = {
      {"create", R"({"name": "nul\u0000tail", "description": "d\u0000x"})"},
      {"create", R"({"name": "ok", "description": "d\u0000x"})"},
      {"get", R"({"name": "administrators\u0000junk"})"},
      {"get", R"({"name": ["staff", "administrators\u0000"]})"},
      {"delete", R"({"name": "everyone\u0000", "x\u0000": 1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    HttpAnswer answer =
        host.Raw("POST", std::string("/api/KOVA.Core.Group/1/") + c.method, c.body, host.token());
    EXPECT_EQ(answer.status, 400) << answer.body;
  }
  EXPECT_EQ(store.Export().toStyledString(), before);
}

}  // namespace
}  // namespace kova::test
