// Fault: names from a request reached syslog raw: CR, LF, ESC and BEL in a
// group name could forge a second log line or drive the terminal of whoever
// read the log. Every log line now has its control characters escaped
// ("\n" as "\x0a", ESC as "\x1b").
#include <gtest/gtest.h>

#include <string>

#include "Entries.h"
#include "SyslogCapture.h"
#include "TempStore.h"
#include "kova/webapi.h"

namespace kova::test {
namespace {

TEST(LogLinesCarryRawControlCharacters, TheyAreEscaped) {
  TempStore store;
  store.UseInProcess();
  Json::Value params(Json::objectValue);
  // Refused by the name rules, so the module logs the name.
  params["name"] = "x\r\nsrc/Group:1 forged\x1b[2J\a";
  KOVA::APIRequest request(params);
  KOVA::APIResponse response;
  SyslogCapture log;
  GroupCreate_v1(&request, &response);
  EXPECT_EQ(response.Code(), 3208);
  bool named = false;
  for (const LogLine& line : log.Lines()) {
    SCOPED_TRACE(line.message);
    EXPECT_EQ(line.message.find_first_of("\r\n\x1b\a"), std::string::npos);
    named = named || line.message.find("x\\x0d\\x0asrc/Group:1 forged\\x1b[2J\\x07") !=
                         std::string::npos;
  }
  EXPECT_TRUE(named) << "no line names the group";
}

}  // namespace
}  // namespace kova::test
