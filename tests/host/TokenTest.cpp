// The token file: made private when absent, refused when others may read it
// or when it holds anything but one token.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "TempDir.h"
#include "server/Token.h"

namespace kova::host {
namespace {

const std::string kHex64 = "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789abcdef";

TEST(TokenFile, AbsentFileIsCreatedPrivateWithARandomToken) {
  kova::test::TempDir dir;
  const std::string path = dir.Join("token");
  std::string token, error;
  ASSERT_TRUE(LoadOrCreateToken(path, &token, &error)) << error;
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::string again;
  ASSERT_TRUE(LoadOrCreateToken(path, &again, &error)) << error;
  EXPECT_EQ(again, token);  // kept across restarts

  kova::test::TempDir other;
  std::string fresh;
  ASSERT_TRUE(LoadOrCreateToken(other.Join("token"), &fresh, &error));
  EXPECT_NE(fresh, token);
}

struct FileCase {
  const char* name;
  std::string content;
  mode_t mode;
  bool accepted;
};

class TokenContent : public ::testing::TestWithParam<FileCase> {};

TEST_P(TokenContent, OnlyAPrivateFileWithOneTokenIsAccepted) {
  kova::test::TempDir dir;
  const std::string path = dir.Join("token");
  { std::ofstream(path) << GetParam().content; }
  ASSERT_EQ(chmod(path.c_str(), GetParam().mode), 0);
  std::string token, error;
  EXPECT_EQ(LoadOrCreateToken(path, &token, &error), GetParam().accepted) << error;
  if (GetParam().accepted) {
    EXPECT_EQ(token, kHex64);
  } else {
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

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
    FileCase{"Empty", "", 0600, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BearerMatches, OnlyTheExactHeader) {
  struct Case { std::string header; bool match; };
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
