// Plain ASCII names fold and compare without utf8proc; the result must be
// what the full Unicode folding gives. The full path is forced by a trailing
// "é" (U+00E9, which folds to itself and composes with nothing before it),
// then cut off again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "names/Fold.h"

namespace kova::accounts {
namespace {

const std::string kAcute = "\xc3\xa9";

std::string FullFold(const std::string& text) {
  std::string folded = Fold(text + kAcute);
  EXPECT_EQ(folded.substr(folded.size() - kAcute.size()), kAcute);
  return folded.substr(0, folded.size() - kAcute.size());
}

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

std::vector<std::string> Samples() {
  std::vector<std::string> texts = {"", "a", "A", "admin", "Admin", "ADMIN", "admins",
                                    "g0001", "G0001", "g0001x", "Zz", "_", "[", "`", "{", "~"};
  for (int c = 1; c < 0x80; ++c) texts.push_back(std::string(1, static_cast<char>(c)));
  std::string all;
  for (int c = 1; c < 0x80; ++c) all += static_cast<char>(c);
  texts.push_back(all);
  return texts;
}

TEST(FoldAscii, SameAsTheUnicodeFolding) {
  for (const std::string& text : Samples()) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Fold(text), FullFold(text));
  }
}

TEST(FoldAscii, CompareSameAsComparingTheUnicodeFolds) {
  const std::vector<std::string> texts = Samples();
  for (const std::string& a : texts) {
    for (const std::string& b : texts) {
      SCOPED_TRACE(a + " | " + b);
      ASSERT_EQ(Sign(CaseCompare(a, b)), Sign(FullFold(a).compare(FullFold(b))));
    }
  }
}

// The NUL-terminated form takes its ASCII path only while both texts are
// ASCII to their ends: a combining mark after the first difference still
// changes the order ("e" + U+0301 folds to "é", after "f").
TEST(FoldAscii, TextCompareSameAsTheStringCompare) {
  std::vector<std::string> texts = Samples();
  for (const char* extra : {"e\xcc\x81", "f", "ea", "E\xcc\x81x", "\xc3\xa9", "Stra\xc3\x9f" "e",
                            "STRASSE", "a\xcc\x81", "ab", "\xff", "A\xff"})
    texts.push_back(extra);
  for (const std::string& a : texts) {
    for (const std::string& b : texts) {
      SCOPED_TRACE(a + " | " + b);
      ASSERT_EQ(Sign(CaseCompareText(a.c_str(), b.c_str())), Sign(CaseCompare(a, b)));
    }
  }
}

}  // namespace
}  // namespace kova::accounts
