// Request bodies: only one strict JSON object in valid UTF-8 is served.
#include <gtest/gtest.h>

#include "server/BodyParser.h"
#include "kova/common/Utf8.h"

namespace kova::host {
namespace {

// The name becomes part of the gtest name, so it has to be unique in the table and made of letters
// and digits.
struct BodyCase {
  std::string name;
  std::string body;
  bool accepted;
};

class Body : public ::testing::TestWithParam<BodyCase> {};

TEST_P(Body, StrictObjectOnly) {
  // Starts as an array, so the isObject() check can pass only if ParseBody wrote an object. That
  // matters most for the empty body, which is accepted and must still give an object.
  Json::Value params(Json::arrayValue);
  std::string error;
  const bool ok = ParseBody(GetParam().body, &params, &error);
  EXPECT_EQ(ok, GetParam().accepted) << error;
  if (ok) {
    EXPECT_TRUE(params.isObject());
  } else {
    // A refusal has to come with a reason.
    EXPECT_FALSE(error.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Bodies, Body, ::testing::Values(
    BodyCase{"Empty", "", true},
    BodyCase{"EmptyObject", "{}", true},
    BodyCase{"Members", R"({"name": "staff", "gid": [1, 2], "x": null})", true},
    BodyCase{"SurroundingWhitespace", " \n{\"a\": 1}\r\n ", true},
    BodyCase{"Utf8Text", "{\"name\": \"\xC3\x89mile \xF0\x9F\x98\x80\"}", true},
    BodyCase{"EscapedPair", R"({"a": "\ud83d\ude00"})", true},
    BodyCase{"TrailingText", R"({"a": 1} x)", false},
    BodyCase{"SecondObject", R"({"a": 1}{})", false},
    BodyCase{"Array", "[1]", false},
    BodyCase{"String", "\"x\"", false},
    BodyCase{"Number", "1", false},
    BodyCase{"Null", "null", false},
    BodyCase{"OnlySpace", "  ", false},
    BodyCase{"TrailingComma", R"({"a": 1,})", false},
    BodyCase{"Comment", R"({"a": 1 /* c */})", false},
    BodyCase{"SingleQuotes", "{'a': 1}", false},
    BodyCase{"DuplicateKey", R"({"a": 1, "a": 2})", false},
    BodyCase{"Unterminated", R"({"a": )", false},
    BodyCase{"BadByteInValue", "{\"a\": \"\xFF\"}", false},
    BodyCase{"BadByteInKey", "{\"\xC3\": 1}", false},
    BodyCase{"OverlongSlash", "{\"a\": \"\xC0\xAF\"}", false},
    BodyCase{"RawSurrogate", "{\"a\": \"\xED\xA0\x80\"}", false},
    BodyCase{"EscapedLoneLowSurrogate", R"({"a": "\udc00"})", false},
    BodyCase{"EscapedLoneSurrogateKey", R"({"\udc00": 1})", false},
    BodyCase{"EscapedLoneHighSurrogate", R"({"a": "\ud800"})", false},
    BodyCase{"DeepNesting", "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}",
             false},
    BodyCase{"RawTabInString", "{\"a\": \"x\ty\"}", false},
    BodyCase{"EscapedTabInString", R"({"a": "x\ty \"q\" \\"})", true},
    BodyCase{"NulByte", std::string("{\"a\": 1}\0", 9), false},
    BodyCase{"EscapedNulInValue", R"({"name": "nul\u0000tail"})", false},
    BodyCase{"EscapedNulAlone", R"({"name": "\u0000"})", false},
    BodyCase{"EscapedNulInKey", R"({"a\u0000b": 1})", false},
    BodyCase{"EscapedNulDeep", R"({"a": [{"b": ["x\u0000"]}]})", false},
    BodyCase{"HighThenEscapedSlash", R"({"a": "\ud800\u002f"})", false},
    BodyCase{"HighThenHigh", R"({"a": "\ud83d\ud83d"})", false},
    BodyCase{"HighThenPlainText", R"({"a": "\ud83dx"})", false},
    BodyCase{"LowThenHigh", R"({"a": "\ude00\ud83d"})", false},
    BodyCase{"EscapedPairUpperCase", R"({"a": "\uD83D\uDE00/"})", true},
    BodyCase{"TwoPairs", R"({"a": "\ud83d\ude00\ud83d\ude01"})", true},
    BodyCase{"EscapedBackslashThenU", R"({"a": "\\ud800"})", true},
    BodyCase{"EscapedOtherControl", R"({"a": "\u0001"})", true}),
    [](const auto& info) { return info.param.name; });

// The cases sit on the edges of UTF-8. F4 8F BF BF is U+10FFFF, the last code point, and F4 90 80
// 80 is one past it. C1 BF, E0 9F BF and F0 8F BF BF are overlong forms of U+007F, U+07FF and
// U+FFFF, and ED BF BF is the surrogate U+DFFF.
TEST(Utf8, JudgesEachByteSequence) {
  struct Case { std::string text; bool valid; };
  for (const Case& c : {Case{"", true}, Case{"abc", true}, Case{"\xC3\xA9", true},
                        Case{"\xE2\x82\xAC", true}, Case{"\xF4\x8F\xBF\xBF", true},
                        Case{"\xC3", false}, Case{"\xE2\x82", false}, Case{"\x80", false},
                        Case{"\xC1\xBF", false}, Case{"\xE0\x9F\xBF", false},
                        Case{"\xF0\x8F\xBF\xBF", false}, Case{"\xF4\x90\x80\x80", false},
                        Case{"\xF5\x80\x80\x80", false}, Case{"\xED\xBF\xBF", false},
                        Case{"a\xC3(", false}}) {
    // PrintToString escapes the bytes that can't be printed, so a failing case can be told from
    // the log.
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(IsValidUtf8(c.text), c.valid);
  }
}

}  // namespace
}  // namespace kova::host
