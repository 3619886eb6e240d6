// The router without sockets: which rows it finds, and how an entry's answer,
// or its failure to answer, becomes an HTTP status and body.
#include <gtest/gtest.h>
#include <json/writer.h>

#include <stdexcept>

#include "server/RequestGate.h"
#include "server/Router.h"

namespace kova::host {
namespace {

// Returns its parameters, so the body shows that they reached the entry.
void EchoEntry(KOVA::APIRequest* req, KOVA::APIResponse* res) { res->SetSuccess(req->Params()); }
void ErrorEntry(KOVA::APIRequest*, KOVA::APIResponse* res) { res->SetError(3207, Json::Value()); }
void SilentEntry(KOVA::APIRequest*, KOVA::APIResponse*) {}
void ThrowingEntry(KOVA::APIRequest*, KOVA::APIResponse* res) {
  // An answer is already set when the throw comes; the reply must drop it and report the failure.
  res->SetSuccess(Json::Value("half"));
  throw std::runtime_error("boom");
}
// An int is not a std::exception, so a handler for that type alone would let it through.
void ThrowingOddEntry(KOVA::APIRequest*, KOVA::APIResponse*) { throw 42; }
// Reads its parameter the way JsonCpp throws on: a 500, never a crash.
void ConvertingEntry(KOVA::APIRequest* req, KOVA::APIResponse* res) {
  // The call test passes n = -1, which is out of range for asUInt, so JsonCpp throws. A missing n
  // would be null and give 0.
  res->SetSuccess(Json::Value(req->GetParam("n", Json::Value()).asUInt()));
}

// The null row ends the table and is not counted, hence a size of 3. Version 2 of echo has another
// function, so a lookup that mixed up the versions would show.
const APIMethodEntry kTable[] = {
    {"Test.Api", 1, "echo", EchoEntry},
    {"Test.Api", 1, "error", ErrorEntry},
    {"Test.Api", 2, "echo", SilentEntry},
    {nullptr, 0, nullptr, nullptr},
};

TEST(RouterFind, MatchesOnlyTheExactRow) {
  Router router;
  std::string error;
  ASSERT_TRUE(router.AddTable(kTable, &error)) << error;
  EXPECT_EQ(router.size(), 3u);
  EXPECT_EQ(router.Find("Test.Api", "1", "echo"), &EchoEntry);
  EXPECT_EQ(router.Find("Test.Api", "2", "echo"), &SilentEntry);
  struct Miss { const char* api; const char* version; const char* method; };
  // Versions are matched as text. 01, +1 and 1.0 would all equal 1 if turned into numbers, yet
  // each must miss. Names are case-sensitive.
  for (const Miss& m : {Miss{"Test.Api", "3", "echo"}, Miss{"Test.Api", "01", "echo"},
                        Miss{"Test.Api", "+1", "echo"}, Miss{"Test.Api", "1.0", "echo"},
                        Miss{"Test.Api", "", "echo"}, Miss{"Test.Api", "1", "Echo"},
                        Miss{"test.api", "1", "echo"}, Miss{"Test.Api", "1", "list"}}) {
    SCOPED_TRACE(std::string(m.api) + "/" + m.version + "/" + m.method);
    EXPECT_EQ(router.Find(m.api, m.version, m.method), nullptr);
  }
}

TEST(RouterAddTable, RefusesBadTablesWhole) {
  // The bad row is the second, so a router that added rows as it read them would be left with a
  // size of 1.
  const APIMethodEntry no_func[] = {{"A", 1, "ok", EchoEntry}, {"A", 1, "bad", nullptr},
                                    {nullptr, 0, nullptr, nullptr}};
  const APIMethodEntry twice[] = {{"A", 1, "m", EchoEntry}, {"A", 1, "m", ErrorEntry},
                                  {nullptr, 0, nullptr, nullptr}};
  // The cast is needed because a bare nullptr has a type of its own, and the list's element type
  // could not be deduced.
  for (const APIMethodEntry* table : {no_func, twice, static_cast<const APIMethodEntry*>(nullptr)}) {
    Router router;
    std::string error;
    EXPECT_FALSE(router.AddTable(table, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(router.size(), 0u);
  }
  Router router;
  std::string error;
  ASSERT_TRUE(router.AddTable(kTable, &error));
  EXPECT_FALSE(router.AddTable(kTable, &error)) << "a second module serving the same rows";
  // The refused table leaves the rows that were already there.
  EXPECT_EQ(router.size(), 3u);
}

struct CallCase {
  const char* name;
  APIEntryFunc func;
  int status;
  const char* body;  // the whole JSON answer, compact, "success" first
};

class RouterCall : public ::testing::TestWithParam<CallCase> {};

TEST_P(RouterCall, AnswerBecomesStatusAndBody) {
  Json::Value params(Json::objectValue);
  // Set for all cases: echo returns it and ConvertingEntry fails on it.
  params["n"] = -1;
  const Reply reply = Router::Call(GetParam().func, params, "Test.Api/1/x");
  EXPECT_EQ(reply.status, GetParam().status);
  EXPECT_EQ(reply.body, GetParam().body);
}

// An error code set by the entry is still an answer and goes out with 200; 500 is for an entry
// that gave none or threw. The thrown text, such as boom, does not appear in the body, which has a
// fixed message instead.
INSTANTIATE_TEST_SUITE_P(Entries, RouterCall, ::testing::Values(
    CallCase{"Success", EchoEntry, 200, R"({"success":true,"data":{"n":-1}})"},
    CallCase{"ErrorCode", ErrorEntry, 200, R"({"success":false,"error":{"code":3207}})"},
    CallCase{"LeftUnset", SilentEntry, 500,
             R"({"success":false,"error":{"message":"the method gave no answer"}})"},
    CallCase{"Throws", ThrowingEntry, 500,
             R"({"success":false,"error":{"message":"the method failed"}})"},
    CallCase{"ThrowsNonStd", ThrowingOddEntry, 500,
             R"({"success":false,"error":{"message":"the method failed"}})"},
    CallCase{"JsonCppThrows", ConvertingEntry, 500,
             R"({"success":false,"error":{"message":"the method failed"}})"}),
    [](const auto& info) { return std::string(info.param.name); });

const std::string kToken(64, 'a');

struct GateCase {
  const char* name;
  const char* method;
  const char* path;
  std::string authorization;
  uint64_t length;  // sent as Content-Length
  int status;       // 0: served
};

class Gate : public ::testing::TestWithParam<GateCase> {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(router_.AddTable(kTable, &error));
  }
  Router router_;
};

TEST_P(Gate, RefusalsComeInTheirOrder) {
  const GateCase& c = GetParam();
  RequestHead head;
  head.method = c.method;
  head.path = c.path;
  head.authorization = c.authorization;
  head.has_length = true;
  head.content_length = c.length;
  // With status 0 the verdict carries the entry to call, otherwise a message; the entry itself is
  // not run here.
  const Verdict v = JudgeApiHead(router_, TokenSet({{"admin", kToken}}), head);
  EXPECT_EQ(v.status, c.status);
  if (c.status == 0) {
    EXPECT_EQ(v.func, &EchoEntry);
  } else {
    EXPECT_FALSE(v.message.empty());
  }
}

// Built from kToken during start-up, which runs top to bottom within a file, so kToken has to stay
// above it.
const std::string kGood = "Bearer " + kToken;
// One byte over the limit; a length of exactly kMaxBodyBytes is served.
const uint64_t kBig = kMaxBodyBytes + 1;

// The order is token 401, method 405, route 404, size 413. Several cases break more than one rule
// to prove it: NoToken also has the wrong method, an unknown route and too long a body, yet gives
// 401. TokenPrefix keeps 40 characters, Bearer with its space and 33 of the token's 64, and
// TokenLonger adds one, so only the whole token matches. A path must have exactly three non-empty
// parts after /api/.
INSTANTIATE_TEST_SUITE_P(Heads, Gate, ::testing::Values(
    GateCase{"Served", "POST", "/api/Test.Api/1/echo", kGood, 2, 0},
    GateCase{"ExactlyOneMiB", "POST", "/api/Test.Api/1/echo", kGood, kMaxBodyBytes, 0},
    GateCase{"NoToken", "GET", "/api/nope/x/y", "", kBig, 401},
    GateCase{"WrongToken", "POST", "/api/Test.Api/1/echo", "Bearer " + std::string(64, 'b'), 0, 401},
    GateCase{"TokenPrefix", "POST", "/api/Test.Api/1/echo", kGood.substr(0, 40), 0, 401},
    GateCase{"TokenLonger", "POST", "/api/Test.Api/1/echo", kGood + "a", 0, 401},
    GateCase{"OtherScheme", "POST", "/api/Test.Api/1/echo", "Basic " + kToken, 0, 401},
    GateCase{"NotPostBeforeNotFound", "GET", "/api/nope/x/y", kGood, kBig, 405},
    GateCase{"Delete", "DELETE", "/api/Test.Api/1/echo", kGood, 0, 405},
    GateCase{"NotFoundBeforeTooLarge", "POST", "/api/nope/1/echo", kGood, kBig, 404},
    GateCase{"VersionNotPlain", "POST", "/api/Test.Api/01/echo", kGood, 0, 404},
    GateCase{"VersionWord", "POST", "/api/Test.Api/v1/echo", kGood, 0, 404},
    GateCase{"TooFewParts", "POST", "/api/Test.Api/1", kGood, 0, 404},
    GateCase{"TrailingSlash", "POST", "/api/Test.Api/1/echo/", kGood, 0, 404},
    GateCase{"TooManyParts", "POST", "/api/Test.Api/1/echo/x", kGood, 0, 404},
    GateCase{"EmptyApi", "POST", "/api//1/echo", kGood, 0, 404},
    GateCase{"TooLarge", "POST", "/api/Test.Api/1/echo", kGood, kBig, 413}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kova::host
