// The token file: made private when absent, refused when others may read it
// or when any line is not a token or a named token.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "TempDir.h"
#include "server/Token.h"

namespace kova::host {
namespace {

// Checks how a token file is loaded and how a header is matched to a holder, with real files in
// temporary directories. LoadOrCreateTokens fills a TokenSet from a path, and CallerOf then asks
// that set who bears a token, so an accepted file is judged by the caller it yields. A token line
// without a name belongs to "admin". The table writes each content, sets the file's mode and loads
// it; a refusal must come with a reason on one line.
const std::string kHex64 = "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789abcdef";

const std::string kOther64 = std::string(64, 'e');

// Stream buffer iterators skip no whitespace, so the final newline is kept and counts in the size
// check.
std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text;
}

// The name `tokens` gives the bearer of `token`, or "(none)".
std::string CallerOf(const TokenSet& tokens, const std::string& token) {
  // Caller takes the whole header value, so the scheme is added here. It returns null when nobody
  // holds the token.
  const std::string* name = tokens.Caller("Bearer " + token);
  return name ? *name : "(none)";
}

TEST(TokenFile, AbsentFileIsCreatedPrivateWithARandomToken) {
  kova::test::TempDir dir;
  const std::string path = dir.Join("token");
  TokenSet tokens;
  std::string error;
  ASSERT_TRUE(LoadOrCreateTokens(path, &tokens, &error)) << error;
  std::string token = FileText(path);
  // 64 hex digits and a newline make 65. This has to stop the test on failure, because back() and
  // pop_back() need a string that is not empty.
  ASSERT_EQ(token.size(), 65u);
  EXPECT_EQ(token.back(), '\n');
  token.pop_back();
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(CallerOf(tokens, token), "admin");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // st_mode also holds the file type; the mask leaves the permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  TokenSet again;
  ASSERT_TRUE(LoadOrCreateTokens(path, &again, &error)) << error;
  EXPECT_EQ(CallerOf(again, token), "admin");  // kept across restarts

  // A second directory gets a token of its own, which shows that the created token is not a fixed
  // one.
  kova::test::TempDir other;
  TokenSet fresh;
  ASSERT_TRUE(LoadOrCreateTokens(other.Join("token"), &fresh, &error));
  EXPECT_EQ(CallerOf(fresh, token), "(none)");
}

struct FileCase {
  const char* name;
  std::string content;
  mode_t mode;
  bool accepted;
};

class TokenContent : public ::testing::TestWithParam<FileCase> {};

TEST_P(TokenContent, OnlyAPrivateFileOfTokenLinesIsAccepted) {
  kova::test::TempDir dir;
  const std::string path = dir.Join("token");
  { std::ofstream(path) << GetParam().content; }
  // The mode is set after writing because the umask limits the mode a new file gets; chmod gives
  // exactly the one in the table. The stream's own block has closed the file by then, so the
  // content is on disk before the load.
  ASSERT_EQ(chmod(path.c_str(), GetParam().mode), 0);
  TokenSet tokens;
  std::string error;
  EXPECT_EQ(LoadOrCreateTokens(path, &tokens, &error), GetParam().accepted) << error;
  if (GetParam().accepted) {
    // Holds for each accepted row, so a new one must give kHex64 to "admin", by name or as a bare
    // token.
    EXPECT_EQ(CallerOf(tokens, kHex64), "admin");
  } else {
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find('\n'), std::string::npos);
    // A reason never shows a token, even a broken one.
    EXPECT_EQ(error.find(kHex64.substr(0, 16)), std::string::npos) << error;
  }
}

// One bad line refuses the whole file: in BadSecondLine the first token is good and still does not
// load. A name may stand only once, and so may a token, or a token would have two holders.
// Comments, empty lines and a tab after the name are allowed, but a file of comments alone holds
// no token and is refused.
INSTANTIATE_TEST_SUITE_P(Files, TokenContent, ::testing::Values(
    FileCase{"Plain", kHex64, 0600, true},
    FileCase{"SurroundingWhitespace", "  \n" + kHex64 + "\r\n\t", 0600, true},
    FileCase{"OwnerReadOnly", kHex64, 0400, true},
    FileCase{"GroupReadable", kHex64, 0640, false},
    FileCase{"OthersReadable", kHex64, 0604, false},
    FileCase{"OthersWritable", kHex64, 0602, false},
    FileCase{"Short", kHex64.substr(1), 0600, false},
    FileCase{"Long", kHex64 + "a", 0600, false},
    FileCase{"NotHex", kHex64.substr(1) + "g", 0600, false},
    FileCase{"InnerSpace", kHex64.substr(0, 32) + " " + kHex64.substr(32), 0600, false},
    FileCase{"Empty", "", 0600, false},
    FileCase{"NamedAdmin", "admin " + kHex64 + "\n", 0600, true},
    FileCase{"SeveralNamed", "# who holds what\n\nbackup " + kOther64 + "\nadmin\t" + kHex64 + "\n",
             0600, true},
    FileCase{"OnlyComments", "# no token yet\n", 0600, false},
    FileCase{"ThreeWords", "admin " + kHex64 + " extra\n", 0600, false},
    FileCase{"BadName", "ad/min " + kHex64 + "\n", 0600, false},
    FileCase{"NameTwice", "admin " + kHex64 + "\nadmin " + kOther64 + "\n", 0600, false},
    FileCase{"TokenTwice", "admin " + kHex64 + "\nops " + kHex64 + "\n", 0600, false},
    FileCase{"BadSecondLine", kHex64 + "\nops " + kOther64.substr(1) + "\n", 0600, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TokenSet, EachTokenNamesItsHolder) {
  const TokenSet tokens({{"admin", kHex64}, {"backup", kOther64}});
  EXPECT_EQ(CallerOf(tokens, kHex64), "admin");
  EXPECT_EQ(CallerOf(tokens, kOther64), "backup");
  EXPECT_EQ(CallerOf(tokens, std::string(64, '0')), "(none)");
  EXPECT_EQ(tokens.Caller(kOther64), nullptr);  // no "Bearer "
  EXPECT_EQ(TokenSet().Caller("Bearer "), nullptr);
}

TEST(BearerMatches, OnlyTheExactHeader) {
  struct Case { std::string header; bool match; };
  // The header is compared byte for byte. HTTP itself lets the scheme's case vary, but here
  // "bearer", a second space or a trailing space is enough to fail.
  for (const Case& c : {Case{"Bearer " + kHex64, true}, Case{"bearer " + kHex64, false},
                        Case{"Bearer  " + kHex64, false}, Case{"Bearer " + kHex64 + " ", false},
                        Case{"Bearer " + kHex64.substr(1), false}, Case{kHex64, false},
                        Case{"", false}, Case{"Bearer ", false}}) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(BearerMatches(kHex64, c.header), c.match);
  }
  EXPECT_FALSE(BearerMatches("", "Bearer "));
}

}  // namespace
}  // namespace kova::host
