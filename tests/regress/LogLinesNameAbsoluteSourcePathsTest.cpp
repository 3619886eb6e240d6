// Fault: log lines named sources by the absolute build path that __FILE__
// gave ("/home/ci/build/kova/accounts/names/NameRules.cpp:40"), in the
// library's error state and in the host's own lines. They now name them by
// their path in the tree.
#include <gtest/gtest.h>

#include <string>

#include "Entries.h"
#include "SyslogCapture.h"
#include "TempStore.h"
#include "kova/common/LogLine.h"
#include "kova/klib_error.h"
#include "kova/webapi.h"

namespace kova::test {
namespace {

TEST(LogLinesNameAbsoluteSourcePaths, TheyNameTreePaths) {
  TempStore store;
  store.UseInProcess();
  KOVA::APIRequest request(ParseJson(R"({"name": "a/b"})"));
  KOVA::APIResponse response;
  SyslogCapture log;
  GroupCreate_v1(&request, &response);
  EXPECT_EQ(response.Code(), 3208);
  EXPECT_EQ(std::string(KLIBCErrorGetFile()), "accounts/names/NameRules.cpp");
  KOVA_LOG_HERE(LOG_ERR, "host line");
  const std::vector<LogLine> lines = log.Lines();
  ASSERT_FALSE(lines.empty());
  for (const LogLine& line : lines) {
    SCOPED_TRACE(line.message);
    ASSERT_FALSE(line.source.empty());
    EXPECT_NE(line.source.front(), '/');
    EXPECT_EQ(line.message.find(KOVA_SOURCE_DIR), std::string::npos);
  }
  EXPECT_EQ(lines.back().source, "tests/regress/LogLinesNameAbsoluteSourcePathsTest");
  EXPECT_NE(lines.front().message.find("accounts/names/NameRules.cpp:"), std::string::npos);
}

}  // namespace
}  // namespace kova::test
