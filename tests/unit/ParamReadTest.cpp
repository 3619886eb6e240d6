// Reads that never throw: every JSON type against every read.
#include <gtest/gtest.h>

#include <string>

#include "JsonText.h"
#include "ParamRead.h"

namespace kova::test {
namespace {

// Pairs a JSON text with what each of the four reads must return for it; ValuesOfEveryType puts
// the whole table through all four. The defaults -7, 9 and "DEF" match no value in the table, so
// seeing one means the read fell back.
struct ReadCase {
  const char* json;
  const char* text;  // ValueText with the default "DEF"
  int as_int;        // ValueInt with the default -7
  uint32_t as_uint;  // ValueUInt with the default 9
  int as_bool;       // ValueBool: 1, 0, or -1 for "the default"
};

// The large numbers sit at the 32-bit limits: 4294967295 fits uint32_t but not int, 4294967296
// fits neither, and -2147483649 is one below the smallest int.
const ReadCase kReadCases[] = {
    {"\"staff\"", "staff", -7, 9, 0},
    {"\"\"", "", -7, 9, 0},
    {"\"12\"", "12", -7, 9, 0},
    {"\"true\"", "true", -7, 9, 1},
    {"\"false\"", "false", -7, 9, 0},
    {"null", "", -7, 9, -1},
    {"123", "123", 123, 123, -1},
    {"0", "0", 0, 0, -1},
    {"-1", "-1", -1, 9, -1},
    {"4294967295", "4294967295", -7, 4294967295u, -1},
    {"4294967296", "4294967296", -7, 9, -1},
    {"-2147483649", "-2147483649", -7, 9, -1},
    {"true", "true", -7, 9, 1},
    {"false", "false", -7, 9, 0},
    {"[1]", "DEF", -7, 9, -1},
    {"[]", "DEF", -7, 9, -1},
    {"{\"a\": 1}", "DEF", -7, 9, -1},
    {"{}", "DEF", -7, 9, -1},
};

TEST(ParamRead, ValuesOfEveryType) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.json);
    Json::Value v = J(c.json);
    EXPECT_EQ(ValueText(v, "DEF"), c.text);
    EXPECT_EQ(ValueInt(v, -7), c.as_int);
    EXPECT_EQ(ValueUInt(v, 9), c.as_uint);
    if (c.as_bool < 0) {
      // Both defaults are tried, because one alone could not tell a fallback from a fixed answer.
      EXPECT_TRUE(ValueBool(v, true));
      EXPECT_FALSE(ValueBool(v, false));
    } else {
      EXPECT_EQ(ValueBool(v, true), c.as_bool == 1);
      EXPECT_EQ(ValueBool(v, false), c.as_bool == 1);
    }
  }
}

TEST(ParamRead, RealsReadAsTextAndNotAsIntegersUnlessWhole) {
  EXPECT_EQ(ValueText(J("1.5"), "DEF"), "1.5");
  EXPECT_EQ(ValueInt(J("1.5"), -7), -7);
  EXPECT_EQ(ValueUInt(J("1.5"), 9), 9u);
  // Cutting -0.5 toward zero would give 0, so expecting 9 rules out plain truncation.
  EXPECT_EQ(ValueUInt(J("-0.5"), 9), 9u);
}

TEST(ParamRead, RequestParameters) {
  KOVA::APIRequest request(J(R"({"name": "staff", "n": null, "arr": [1], "num": 42,
                                 "flag": "true", "no": false})"));
  EXPECT_EQ(ParamText(&request, "name", "DEF"), "staff");
  EXPECT_EQ(ParamText(&request, "absent", "DEF"), "DEF");
  EXPECT_EQ(ParamText(&request, "absent"), "");
  // A null that is present reads as empty text, while an absent name gives the default.
  EXPECT_EQ(ParamText(&request, "n", "DEF"), "");
  EXPECT_EQ(ParamText(&request, "arr", "DEF"), "DEF");
  EXPECT_EQ(ParamText(&request, "num", "DEF"), "42");
  EXPECT_EQ(ParamInt(&request, "num", -1), 42);
  EXPECT_EQ(ParamInt(&request, "name", -1), -1);
  EXPECT_EQ(ParamInt(&request, "absent", -1), -1);
  EXPECT_EQ(ParamInt(&request, "n", -1), -1);
  EXPECT_TRUE(ParamBool(&request, "flag", false));
  EXPECT_FALSE(ParamBool(&request, "no", true));
  EXPECT_TRUE(ParamBool(&request, "absent", true));
  EXPECT_FALSE(ParamBool(&request, "num", false));
  // The default here is true, so false shows that a string other than "true" counts as an answer;
  // the number above falls back instead.
  EXPECT_FALSE(ParamBool(&request, "name", true));
}

}  // namespace
}  // namespace kova::test
