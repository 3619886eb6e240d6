// The handler frame without a store: the one answer, error translation,
// GetParamAsArray and the guard of LockFile.
#include <gtest/gtest.h>
#include <syslog.h>

#include <string>
#include <vector>

#include "Group.h"
#include "JsonText.h"
#include "SyslogCapture.h"
#include "kova/klib_error.h"

namespace kova::test {
namespace {

// Gives each test a request with no parameters and an unanswered response, for a handler built
// inside the test.
class HandlerTest : public ::testing::Test {
 protected:
  KOVA::APIRequest request_{Json::Value(Json::objectValue)};
  KOVA::APIResponse response_;
};

// A handler starts with code 3299 and an empty object as its result, so an entry that forgets to
// set a code still answers, as a failure without data.
TEST_F(HandlerTest, UntouchedHandlerAnswersUnknownError) {
  GroupHandler handler(&request_, &response_);
  EXPECT_EQ(handler.error_code(), 3299);
  EXPECT_EQ(handler.result(), Json::Value(Json::objectValue));
  handler.Exit();
  ASSERT_TRUE(response_.IsSet());
  EXPECT_FALSE(response_.IsSuccess());
  EXPECT_EQ(response_.Code(), 3299);
  EXPECT_TRUE(response_.Data().isNull());
}

// Code 3200 makes Exit answer with success. The result goes out as it stands, and an untouched one
// arrives as {} and not as null.
TEST_F(HandlerTest, SuccessSendsTheResultAsBuilt) {
  {
    GroupHandler handler(&request_, &response_);
    handler.set_error_code(3200);
    handler.Exit();
    EXPECT_TRUE(response_.IsSuccess());
    EXPECT_EQ(response_.Data(), Json::Value(Json::objectValue));
  }
  {
    GroupHandler handler(&request_, &response_);
    handler.mutable_result()["groups"] = J(R"([{"name": "staff", "gid": 1000}])");
    handler.set_error_code(3200);
    handler.Exit();
    EXPECT_TRUE(response_.IsSuccess());
    EXPECT_EQ(response_.Data(), J(R"({"groups": [{"name": "staff", "gid": 1000}]})"));
  }
}

// Any part of the result built before the failure is dropped: with 3205 set, "partial" does not
// reach the caller.
TEST_F(HandlerTest, FailureNeverCarriesTheResult) {
  GroupHandler handler(&request_, &response_);
  handler.mutable_result()["partial"] = true;
  handler.set_error_code(3205);
  handler.Exit();
  EXPECT_FALSE(response_.IsSuccess());
  EXPECT_EQ(response_.Code(), 3205);
  EXPECT_TRUE(response_.Data().isNull());
}

// Library errors are matched by their exact number: 0x1800 gives 3205, but its neighbour 0x1801
// falls through to the general 3299, as do 0 and -1.
TEST_F(HandlerTest, TranslateErrorTable) {
  struct Case {
    int library_error;
    int code;
  };
  const Case cases[] = {
      {0x0300, 3211}, {0x0400, 3202}, {0x1600, 3208}, {0x1700, 3206}, {0x1800, 3205},
      {0x1900, 3209}, {0xB700, 3207}, {0x0000, 3299}, {0x0100, 3299}, {0x0200, 3299},
      {0x1801, 3299}, {-1, 3299},     {0xB600, 3299},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library_error);
    // TranslateError takes no argument; it reads the last library error, so that has to be set
    // first.
    KLIBCErrSet(c.library_error, __FILE__, __LINE__);
    EXPECT_EQ(TranslateError(), c.code);
  }
}

// A null path or a null descriptor pointer returns 0 with one log line each. Unlike a lock that
// times out, this leaves the code alone, so the 3200 set before is still there.
TEST_F(HandlerTest, LockFileRefusesNullArgumentsAndKeepsTheCode) {
  GroupHandler handler(&request_, &response_);
  handler.set_error_code(3200);
  int fd = -1;
  SyslogCapture log;
  EXPECT_EQ(handler.LockFile(nullptr, false, &fd), 0);
  EXPECT_EQ(handler.LockFile("/tmp/userlock", false, nullptr), 0);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(handler.error_code(), 3200);
  std::vector<LogLine> lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  for (const LogLine& line : lines) {
    EXPECT_EQ(line.priority, LOG_ERR);
    EXPECT_EQ(line.source, "src/Group");
    EXPECT_EQ(line.message, "Bad parameter");
  }
}

// A single value is wrapped and an array replaces the target whole. A null that is present counts
// as a value and gives [null]; only a missing key leaves the target as it was.
TEST(GetParamAsArray, OneValueOrAnArray) {
  struct Case {
    const char* params;
    const char* target;  // after the call; the target starts as ["keep"]
  };
  const Case cases[] = {
      {R"({"name": "staff"})", R"(["staff"])"},
      {R"({"name": ["a", "b"]})", R"(["a", "b"])"},
      {R"({"name": [3, 4]})", "[3, 4]"},
      {R"({"name": []})", "[]"},
      {R"({"name": 7})", "[7]"},
      {R"({"name": null})", "[null]"},
      {R"({"name": {"a": 1}})", R"([{"a": 1}])"},
      {"{}", R"(["keep"])"},
      {R"({"other": "x"})", R"(["keep"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    KOVA::APIRequest request(J(c.params));
    // The target starts filled so that "left alone" (["keep"]) can be told from "set to an empty
    // array" ([]).
    Json::Value target = J(R"(["keep"])");
    GetParamAsArray(&request, "name", target);
    EXPECT_EQ(target, J(c.target));
  }
}

TEST(GetParamAsArray, AnyTargetBecomesAnArray) {
  KOVA::APIRequest request(J(R"({"name": "x"})"));
  for (const char* start : {"null", "{\"a\": 1}", "5", "\"s\""}) {
    SCOPED_TRACE(start);
    Json::Value target = J(start);
    GetParamAsArray(&request, "name", target);
    EXPECT_EQ(target, J(R"(["x"])"));
  }
}

}  // namespace
}  // namespace kova::test
