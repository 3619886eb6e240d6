// Log lines: control characters of outside text escaped, sources named by
// their path in the tree.
#include <gtest/gtest.h>

#include <string>

#include "SyslogCapture.h"
#include "kova/common/LogLine.h"

namespace kova::test {
namespace {

// Escapes go byte by byte, as \x and two lower-case hex digits. U+009B is a control character, so
// both of its UTF-8 bytes are escaped, while U+00A0 stays. A backslash in the text is not doubled,
// and a lone \xc2 at the end is kept.
TEST(LogLine, EscapesControlCharacters) {
  struct Case {
    std::string text;
    std::string logged;
  } cases[] = {
      {"plain name", "plain name"},
      {"two\nlines", "two\\x0alines"},
      {"cr\r\nlf", "cr\\x0d\\x0alf"},
      {"\x1b[2Jbell\a", "\\x1b[2Jbell\\x07"},
      {"tab\tdel\x7f", "tab\\x09del\\x7f"},
      {"c1 \xc2\x9b csi", "c1 \\xc2\\x9b csi"},
      {"école \xc2\xa0 nbsp", "école \xc2\xa0 nbsp"},  // printable UTF-8 stays
      {"CORP\\frank", "CORP\\frank"},
      {"trailing \xc2", "trailing \xc2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(EscapeControls(c.text), c.logged);
    SyslogCapture log;
    ::kova::LogLine(LOG_ERR, "src/Group:1 Failed to load '%s'", c.text.c_str());
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"Failed to load '" + c.logged + "'"});
  }
}

TEST(LogLine, NamesTheSourceByItsPathInTheTree) {
  SyslogCapture log;
  KOVA_LOG_HERE(LOG_ERR, "here");
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].source, "tests/unit/LogLineTest");
  // The length stops before the extension: "host/server/Router" is 5 + 7 + 6 = 18 characters. In
  // "a.b/c" the dot belongs to a folder, so all 5 count.
  EXPECT_EQ(SourceStemLength("host/server/Router.cpp"), 18);
  EXPECT_EQ(SourceStemLength("a.b/c"), 5);
}

}  // namespace
}  // namespace kova::test
