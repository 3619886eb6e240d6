// The piecewise JSON walk under import: what it hands over, and the line
// and column of a syntax error in the whole document, however the bytes
// arrive.
#include "store/JsonStream.h"

#include <gtest/gtest.h>
#include <json/writer.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace kova::accounts {
namespace {

// Records the walk as lines: "V path value" and "E path[i] value".
class Recorder : public JsonHandler {
 public:
  // A walk ends once `stop_after` lines are recorded; the default is larger than any list can
  // grow, so such a walk runs to its end.
  explicit Recorder(size_t stop_after = SIZE_MAX) : stop_after_(stop_after) {}
  // Decides by the full dotted path, not by the last name: "inner" is opened member by member,
  // "list" and "inner.list" element by element. A near miss such as "inner.list2" or "list3" falls
  // through to kWhole.
  JsonShape ShapeOf(const std::string& path) override {
    if (path == "inner") return JsonShape::kMembers;
    if (path == "list" || path == "inner.list") return JsonShape::kElements;
    return JsonShape::kWhole;
  }
  bool Value(const std::string& path, const Json::Value& v) override {
    return Note("V " + path + " " + Text(v));
  }
  bool Element(const std::string& path, Json::ArrayIndex i, const Json::Value& v) override {
    return Note("E " + path + "[" + std::to_string(i) + "] " + Text(v));
  }
  std::vector<std::string> seen;

 private:
  static std::string Text(const Json::Value& v) {
    // An empty indentation makes the writer put the value on one line without spaces, so the
    // expected strings don't depend on the document's layout.
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, v);
  }
  // Records first and answers afterwards, so the line that reaches the limit is still in `seen`.
  // With a limit of 2 the first call returns true and the second false.
  bool Note(std::string line) {
    seen.push_back(std::move(line));
    return seen.size() < stop_after_;
  }
  size_t stop_after_;
};

// Gives its text `step` bytes at a time.
class Dribble : public ByteSource {
 public:
  Dribble(std::string text, size_t step) : text_(std::move(text)), step_(step) {}
  long Read(char* buf, size_t size, std::string*) override {
    // The smallest of the buffer, the step and what is left. `at_` never passes the end of the
    // text, so the subtraction can't wrap, and once all is given the result is 0, which stands for
    // the end of the input.
    const size_t n = std::min({size, step_, text_.size() - at_});
    std::memcpy(buf, text_.data() + at_, n);
    at_ += n;
    return static_cast<long>(n);
  }

 private:
  std::string text_;
  size_t step_;
  size_t at_ = 0;
};

// Succeeds once and then fails, so the error strikes when the walk is already inside "list" and
// not before the first byte.
class Failing : public ByteSource {
 public:
  long Read(char* buf, size_t size, std::string* error) override {
    if (given_) {
      *error = "cannot read the input: Input/output error";
      return -1;
    }
    given_ = true;
    const char text[] = "{\"list\": [1, ";
    // `sizeof text - 1` leaves out the terminating NUL, which is not part of the JSON: 13 bytes
    // are handed over, not 14.
    std::memcpy(buf, text, std::min(size, sizeof text - 1));
    return static_cast<long>(std::min(size, sizeof text - 1));
  }

 private:
  bool given_ = false;
};

TEST(JsonStream, HandsOverValuesAndElementsInFileOrderWhateverTheChunks) {
  // The string in "a" holds a closing brace, a closing bracket and an escaped quote. A walk that
  // matched brackets without following strings and escapes would end the value too early.
  const std::string doc =
      "{\"a\": {\"x\": [1, \"}]\\\"\"]},\n \"list\": [{\"n\": 1}, \"two\", [3]],\n"
      " \"inner\": {\"list\": [], \"b\": null, \"list2\": [4]}, \"list3\": 5}";
  // "inner.list" is empty and so leaves no line at all, while the null in "inner.b" is handed over
  // like any other value.
  const std::vector<std::string> expected = {
      "V a {\"x\":[1,\"}]\\\"\"]}", "E list[0] {\"n\":1}", "E list[1] \"two\"",
      "E list[2] [3]",           "V inner.b null",      "V inner.list2 [4]",
      "V list3 5"};
  // One byte at a time splits every token, 7 cuts at changing places, and the full size offers the
  // whole document to a single read.
  for (size_t step : {size_t{1}, size_t{7}, doc.size()}) {
    SCOPED_TRACE(step);
    Dribble source(doc, step);
    Recorder r;
    std::string error;
    EXPECT_TRUE(WalkJson(source, r, &error)) << error;
    EXPECT_EQ(r.seen, expected);
  }
}

TEST(JsonStream, AShapeOfAnotherTypeIsHandedOverWhole) {
  // The types are swapped against what ShapeOf asks for: "list" is an object and "inner" an array.
  // Each must arrive as one V line and not as an error.
  const std::string doc = R"({"list": {"k": 1}, "inner": [1]})";
  TextSource source(doc);
  Recorder r;
  std::string error;
  EXPECT_TRUE(WalkJson(source, r, &error)) << error;
  EXPECT_EQ(r.seen, (std::vector<std::string>{"V list {\"k\":1}", "V inner [1]"}));
}

TEST(JsonStream, TheHandlerMayEndTheWalk) {
  const std::string doc = R"({"list": [1, 2, 3, broken)";
  TextSource source(doc);
  Recorder r(2);
  std::string error;
  // Element 2 makes Note return false. The walk then reports success, although the text after it
  // is neither valid nor closed, because ending early is not an error.
  EXPECT_TRUE(WalkJson(source, r, &error));
  EXPECT_EQ(r.seen.size(), 2u);
}

struct Broken {
  std::string doc;
  std::string error;
};

class JsonStreamRefuses : public ::testing::TestWithParam<Broken> {};

TEST_P(JsonStreamRefuses, NamingThePlaceInTheWholeDocument) {
  // 65536 is more than the longest document here, so the same place must come out whether the
  // position is summed over many reads or found within one.
  for (size_t step : {size_t{1}, size_t{65536}}) {
    SCOPED_TRACE(step);
    Dribble source(GetParam().doc, step);
    Recorder r;
    std::string error;
    EXPECT_FALSE(WalkJson(source, r, &error));
    EXPECT_EQ(error, GetParam().error);
  }
}

// Columns count from 1 within their line: in the second line of the {"a" 1} case, two spaces, the
// brace, the name and a space fill columns 1 to 7, so the 1 where ':' was due is column 8. An
// unclosed string is reported one past the last byte. Both nesting cases reach 1001 levels, the
// first as the object plus 1000 arrays, the second as the object, "list" and 999 more, so depth
// counts from the document's root even for elements handed over singly.
INSTANTIATE_TEST_SUITE_P(
    Documents, JsonStreamRefuses,
    ::testing::Values(
        Broken{"", "not valid JSON: * Line 1, Column 1  Syntax error: value, object or array "
                   "expected."},
        Broken{"{\"list\": [1,\n  2,\n  tru]}",
               "not valid JSON: * Line 3, Column 3  Syntax error: value, object or array "
               "expected."},
        Broken{"{\"list\": [1,\n  {\"a\" 1}]}",
               "not valid JSON: * Line 2, Column 8  Missing ':' after object member name"},
        Broken{"{\"a\": 1, \"a\": 2}", "not valid JSON: * Line 1, Column 10  Duplicate key: 'a'"},
        Broken{"{\"inner\": {\"b\": 1, \"b\": 2}}",
               "not valid JSON: * Line 1, Column 20  Duplicate key: 'b'"},
        Broken{"{\"list\": [1,]}",
               "not valid JSON: * Line 1, Column 13  Syntax error: value, object or array "
               "expected."},
        Broken{"{\"a\": 1,}", "not valid JSON: * Line 1, Column 9  Missing '}' or object member "
                             "name"},
        Broken{"{\"a\": 1 \"b\": 2}",
               "not valid JSON: * Line 1, Column 9  Missing ',' or '}' in object declaration"},
        Broken{"{} {}", "not valid JSON: * Line 1, Column 4  Extra non-whitespace after JSON "
                        "value."},
        Broken{"{\"list\": [\"open", "not valid JSON: * Line 1, Column 16  Syntax error: the "
                                     "input ends inside a value."},
        Broken{"{\"a\": " + std::string(1000, '[') + std::string(1000, ']') + "}",
               "not valid JSON: nested deeper than 1000 levels"},
        Broken{"{\"list\": [" + std::string(999, '[') + std::string(999, ']') + "]}",
               "not valid JSON: nested deeper than 1000 levels"}));

TEST(JsonStream, NestingUpToTheLimitIsTaken) {
  // The object and 999 arrays make exactly 1000 levels, one fewer than the refused documents
  // above.
  const std::string doc = "{\"a\": " + std::string(999, '[') + std::string(999, ']') + "}";
  TextSource source(doc);
  Recorder r;
  std::string error;
  EXPECT_TRUE(WalkJson(source, r, &error)) << error;
}

TEST(JsonStream, AFailedReadIsNamedAsSuch) {
  Failing source;
  Recorder r;
  std::string error;
  EXPECT_FALSE(WalkJson(source, r, &error));
  // The source's own message comes through unchanged, without the "not valid JSON" prefix, so a
  // read error can't be mistaken for a cut-off document.
  EXPECT_EQ(error, "cannot read the input: Input/output error");
}

}  // namespace
}  // namespace kova::accounts
