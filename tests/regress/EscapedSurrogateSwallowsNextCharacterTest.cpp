// Fault: a high surrogate escape followed by any other escape was joined
// into one character: "\ud800\u002f" became U+1002F and the "/" was gone,
// so a name the rules refuse passed them. An escaped surrogate must now be
// half of a real pair, or the host answers 400 like for a lone surrogate.
#include <gtest/gtest.h>

#include <string>

#include "Host.h"
#include "TempStore.h"

namespace kova::test {
namespace {

TEST(EscapedSurrogateSwallowsNextCharacter, TheBodyIsRefused) {
  TempStore store;
  Host host(store);
  const std::string before = store.Export().toStyledString();
  for (const char* body : {R"({"name": "a\ud800\u002fb"})", R"({"name": "a\udbff\u0041"})",
                           R"({"name": "\ud83d\ud83d"})"}) {
    SCOPED_TRACE(body);
    HttpAnswer answer = host.Raw("POST", "/api/KOVA.Core.Group/1/create", body, host.token());
    EXPECT_EQ(answer.status, 400) << answer.body;
  }
  EXPECT_EQ(store.Export().toStyledString(), before);
  // A real pair is one character as before.
  HttpAnswer answer = host.Raw("POST", "/api/KOVA.Core.Group/1/create",
                               R"({"name": "smile\ud83d\ude00"})", host.token());
  EXPECT_EQ(answer.status, 200) << answer.body;
  EXPECT_TRUE(Succeeded(answer.json)) << answer.body;
}

}  // namespace
}  // namespace kova::test
