// The validators' type tests, their debug lines, and the array validator.
#include <gtest/gtest.h>
#include <syslog.h>

#include <memory>
#include <string>
#include <vector>

#include "JsonText.h"
#include "ParamChecker.h"
#include "SyslogCapture.h"

namespace kova::test {
namespace {

// Holds one JSON text and the verdict of each of the four scalar validators on it. Validators are
// called in two ways here: on a bare Json::Value, as with these rows, or on a request and a
// parameter name. The tests fix both the verdict and the debug line that goes with a refusal.
struct TypeCase {
  const char* json;
  bool is_string, is_int, is_uint, is_bool;
};

// The tests are on the JSON type: a string holding digits is not a number,
// and 1/0 are not booleans.
const TypeCase kTypeCases[] = {
    {"null", true, false, false, false},
    {"0", true, true, true, false},
    {"123", true, true, true, false},
    {"-1", true, true, false, false},
    {"2147483647", true, true, true, false},
    {"2147483648", true, false, false, false},
    {"3000000000", true, false, false, false},
    {"-2147483649", true, false, false, false},
    {"1.5", true, false, false, false},
    {"true", true, false, false, true},
    {"false", true, false, false, true},
    {"1", true, true, true, false},
    {"\"true\"", true, false, false, true},
    {"\"false\"", true, false, false, true},
    {"\"TRUE\"", true, false, false, false},
    {"\"True\"", true, false, false, false},
    {"\"true \"", true, false, false, false},
    {"\"1\"", true, false, false, false},
    {"\"5\"", true, false, false, false},
    {"\"\"", true, false, false, false},
    {"[]", false, false, false, false},
    {"[\"a\"]", false, false, false, false},
    {"{}", false, false, false, false},
    {"{\"a\": 1}", false, false, false, false},
};

// In the table StringValidator refuses only arrays and objects, so null and numbers pass.
// UIntValidator stops at 2147483647: 2147483648 is refused although it would fit uint32_t.
// BoolValidator takes the JSON booleans and the exact strings "true" and "false", with no change
// of case and no trimming.
TEST(Validators, TypeTestsFollowTheJsonType) {
  StringValidator s;
  IntValidator i;
  UIntValidator u;
  BoolValidator b;
  for (const TypeCase& c : kTypeCases) {
    SCOPED_TRACE(c.json);
    Json::Value v = J(c.json);
    EXPECT_EQ(s(v), c.is_string);
    EXPECT_EQ(i(v), c.is_int);
    EXPECT_EQ(u(v), c.is_uint);
    EXPECT_EQ(b(v), c.is_bool);
  }
}

// The name ends a refusal line, as in "'gid' is not UInt". For arrays it is "Array" with either
// element validator.
TEST(Validators, TypeNames) {
  EXPECT_EQ(StringValidator().type_name(), "String");
  EXPECT_EQ(IntValidator().type_name(), "Int");
  EXPECT_EQ(UIntValidator().type_name(), "UInt");
  EXPECT_EQ(BoolValidator().type_name(), "Bool");
  EXPECT_EQ(ArrayValidator<StringValidator>().type_name(), "Array");
  EXPECT_EQ(ArrayValidator<UIntValidator>().type_name(), "Array");
}

// StringValidator called on a bare value only returns its verdict; its debug line comes from the
// call that takes a request and a name.
TEST(Validators, TypeTestWritesNoLine) {
  SyslogCapture log;
  StringValidator s;
  EXPECT_FALSE(s(J("[]")));
  EXPECT_TRUE(log.Lines().empty());
}

// Accepted rows leave line empty and refused rows give the full message. The pointer to the base
// lets one loop run validators of different types.
struct RequestCase {
  std::shared_ptr<BaseValidator> validator;
  const char* params;
  const char* name;
  bool accepted;
  const char* line;  // the debug line, "" for none
};

TEST(Validators, RequestOperatorLogsARefusal) {
  auto s = std::make_shared<StringValidator>();
  auto i = std::make_shared<IntValidator>();
  auto u = std::make_shared<UIntValidator>();
  auto b = std::make_shared<BoolValidator>();
  const RequestCase cases[] = {
      {s, R"({"name": "staff"})", "name", true, ""},
      {s, R"({"name": null})", "name", true, ""},
      {s, R"({"name": 12})", "name", true, ""},
      {s, R"({"name": ["a"]})", "name", false, "'name' is not String"},
      {s, R"({"name": {}})", "name", false, "'name' is not String"},
      {i, R"({"offset": "x"})", "offset", false, "'offset' is not Int"},
      {u, R"({"gid": -1})", "gid", false, "'gid' is not UInt"},
      {u, R"({"gid": 0})", "gid", true, ""},
      {b, R"({"enable_param_debug": 1})", "enable_param_debug", false,
       "'enable_param_debug' is not Bool"},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.params);
    // A new capture for each row keeps the lines of earlier rows out of the count.
    SyslogCapture log;
    KOVA::APIRequest request(J(c.params));
    EXPECT_EQ((*c.validator)(&request, c.name), c.accepted);
    std::vector<LogLine> lines = log.Lines();
    if (*c.line == '\0') {
      EXPECT_TRUE(lines.empty());
    } else {
      // Has to end the test on a wrong count, since the checks below index lines[0].
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].priority, LOG_DEBUG);
      EXPECT_EQ(lines[0].source, "src/ParamChecker");
      // Any positive line number will do, so edits that shift the logging statement do not break
      // the test.
      EXPECT_GT(lines[0].line, 0);
      EXPECT_EQ(lines[0].message, c.line);
    }
  }
}

// The json text becomes the value of a parameter called names, which is why the expected messages
// carry that word.
struct ArrayCase {
  bool uint_elements;  // ArrayValidator<UIntValidator>, else <StringValidator>
  const char* json;
  bool accepted;
  const char* line;
};

// Judging stops at the first bad element: in [3, -1, -2] indexes 1 and 2 are both bad, yet a
// single line naming names[1] is expected. Null is refused as an array, although it passes as a
// string element.
TEST(Validators, ArrayNamesTheParameterAndTheFirstBadIndex) {
  const ArrayCase cases[] = {
      {false, "[]", true, ""},
      {false, R"(["a", 1, null, true])", true, ""},
      {false, R"(["a", ["b"], {}])", false, "Wrong type of 'names[1]'"},
      {false, R"("a")", false, "'names' is not Array"},
      {false, "null", false, "'names' is not Array"},
      {true, "[]", true, ""},
      {true, "[3, 0, 7]", true, ""},
      {true, "[3, -1, -2]", false, "Wrong type of 'names[1]'"},
      {true, R"(["3"])", false, "Wrong type of 'names[0]'"},
      {true, "3", false, "'names' is not Array"},
  };
  for (const ArrayCase& c : cases) {
    SCOPED_TRACE(c.json);
    // Built anew for each row, since an array validator remembers the last parameter name it
    // judged.
    std::shared_ptr<BaseValidator> v;
    if (c.uint_elements) {
      v = std::make_shared<ArrayValidator<UIntValidator>>();
    } else {
      v = std::make_shared<ArrayValidator<StringValidator>>();
    }
    Json::Value params(Json::objectValue);
    params["names"] = J(c.json);
    KOVA::APIRequest request(params);
    SyslogCapture log;
    EXPECT_EQ((*v)(&request, "names"), c.accepted);
    std::vector<LogLine> lines = log.Lines();
    if (*c.line == '\0') {
      EXPECT_TRUE(lines.empty());
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].priority, LOG_DEBUG);
      EXPECT_EQ(lines[0].source, "src/ParamChecker");
      EXPECT_GT(lines[0].line, 0);
      EXPECT_EQ(lines[0].message, c.line);
    }
  }
}

// With no name given yet, the messages say 'param'. Unlike StringValidator, an array validator
// logs even when called on a bare value.
TEST(Validators, ArrayUsedDirectlyNamesItsParameterParam) {
  ArrayValidator<UIntValidator> v;
  SyslogCapture log;
  EXPECT_FALSE(v(J("5")));
  EXPECT_FALSE(v(J("[1, \"x\"]")));
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{"'param' is not Array",
                                                      "Wrong type of 'param[1]'"}));
}

// The length bound comes before the elements: a long list is refused
// without walking it.
TEST(Validators, ArrayHoldsAtMostTheListBound) {
  ArrayValidator<UIntValidator> v;
  Json::Value list(Json::arrayValue);
  // Fills the list exactly to the bound with valid elements, 0 up to kMaxListElements - 1, which
  // must still pass.
  for (Json::ArrayIndex i = 0; i < kMaxListElements; ++i) list.append(i);
  EXPECT_TRUE(v(list));
  // Goes one past the bound with an element that is also of the wrong type. Judging the elements
  // first would report that element's index instead of the length.
  list.append("not a number");
  SyslogCapture log;
  EXPECT_FALSE(v(list));
  // The 10000 is written out, so a change to kMaxListElements needs a change to this text too.
  EXPECT_EQ(log.Messages(), std::vector<std::string>{"'param' holds more than 10000 elements"});
}

// The name is state inside the validator: judging "a" through the request stores it, and the later
// bare call reports 'a' where a new validator would say 'param'.
TEST(Validators, ArrayKeepsTheLastJudgedName) {
  ArrayValidator<StringValidator> v;
  KOVA::APIRequest request(J(R"({"a": [1], "b": 2})"));
  EXPECT_TRUE(v(&request, "a"));
  SyslogCapture log;
  EXPECT_FALSE(v(J("{}")));
  EXPECT_EQ(log.Messages(), std::vector<std::string>{"'a' is not Array"});
}

}  // namespace
}  // namespace kova::test
