// Caseless comparison beyond ASCII, the same way the store's fold columns
// work, and KLIBCUnicodeUTF8StrCaseCmp's null and invalid-text handling.
#include <gtest/gtest.h>

#include <string>

#include "kova/klib_string.h"
#include "names/Fold.h"

namespace kova::accounts {
namespace {

struct PairCase {
  const char* a;
  const char* b;
  int sign;  // of KLIBCUnicodeUTF8StrCaseCmp(a, b)
};

class CaselessCompare : public ::testing::TestWithParam<PairCase> {};

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

TEST_P(CaselessCompare, OrdersLikeStrcmpAfterFolding) {
  const PairCase& c = GetParam();
  EXPECT_EQ(Sign(KLIBCUnicodeUTF8StrCaseCmp(c.a, c.b)), c.sign);
  EXPECT_EQ(Sign(KLIBCUnicodeUTF8StrCaseCmp(c.b, c.a)), -c.sign);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, CaselessCompare,
    ::testing::Values(PairCase{"Admin", "admin", 0}, PairCase{"ÉCOLE", "école", 0},
                      PairCase{"Straße", "STRASSE", 0}, PairCase{"ΣΊΣΥΦΟΣ", "σίσυφος", 0},
                      PairCase{"ПРИВЕТ", "привет", 0},
                      // Composed and decomposed é are one name.
                      PairCase{"caf\xc3\xa9", "cafe\xcc\x81", 0},
                      PairCase{"alpha", "Beta", -1}, PairCase{"b", "A", 1},
                      PairCase{"abc", "ABCD", -1}, PairCase{"", "a", -1},
                      PairCase{nullptr, "a", -1}, PairCase{nullptr, nullptr, 0},
                      PairCase{nullptr, "", -1},
                      // Invalid UTF-8: only ASCII letters are lowered.
                      PairCase{"AB\xff", "ab\xff", 0}, PairCase{"\xc9\xff", "\xe9\xff", -1}));

TEST(Fold, InvalidUtf8IsLoweredInAsciiOnly) {
  EXPECT_EQ(Fold("ABC\xff" "D"), "abc\xff" "d");
  EXPECT_FALSE(IsValidUtf8("\xed\xa0\x80"));  // a surrogate
  EXPECT_TRUE(IsValidUtf8("Ünïcödé"));
  EXPECT_EQ(Fold(""), "");
}

}  // namespace
}  // namespace kova::accounts
