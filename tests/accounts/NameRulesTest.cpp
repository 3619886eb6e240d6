// Local group name rules: one reason per refusal, "users" reserved last.
#include <gtest/gtest.h>

#include <string>

#include "kova/klib_error.h"
#include "names/NameRules.h"

namespace kova::accounts {
namespace {

struct NameCase {
  std::string name;
  int error;  // 0: accepted
};

class LocalGroupNameRules : public ::testing::TestWithParam<NameCase> {};

TEST_P(LocalGroupNameRules, JudgesTheName) {
  const NameCase& c = GetParam();
  Status s = CheckLocalGroupName(c.name);
  EXPECT_EQ(s.number(), c.error) << s.message();
}

INSTANTIATE_TEST_SUITE_P(
    Names, LocalGroupNameRules,
    ::testing::Values(
        NameCase{"staff", 0}, NameCase{"Backup Operators", 0}, NameCase{"école-ÉTÉ", 0},
        NameCase{"日本語", 0}, NameCase{"a.b_c-d'e", 0}, NameCase{std::string(64, 'x'), 0},
        NameCase{"usersgroup", 0},
        NameCase{"", KLIB_ERR_BAD_NAME}, NameCase{std::string(65, 'x'), KLIB_ERR_BAD_NAME},
        // 22 two-byte letters: 44 bytes fine; 33 of them: 66 bytes too long.
        NameCase{[] { std::string s; for (int i = 0; i < 33; ++i) s += "é"; return s; }(),
                 KLIB_ERR_BAD_NAME},
        NameCase{"bad\xff", KLIB_ERR_BAD_NAME}, NameCase{"\xc3", KLIB_ERR_BAD_NAME},
        NameCase{"tab\there", KLIB_ERR_BAD_NAME}, NameCase{"del\x7f", KLIB_ERR_BAD_NAME},
        NameCase{"c1\xc2\x85", KLIB_ERR_BAD_NAME},
        NameCase{std::string("nul\0x", 5), KLIB_ERR_BAD_NAME},
        NameCase{"a\"b", KLIB_ERR_BAD_NAME}, NameCase{"a/b", KLIB_ERR_BAD_NAME},
        NameCase{"a\\b", KLIB_ERR_BAD_NAME}, NameCase{"a[b", KLIB_ERR_BAD_NAME},
        NameCase{"a]b", KLIB_ERR_BAD_NAME}, NameCase{"a:b", KLIB_ERR_BAD_NAME},
        NameCase{"a;b", KLIB_ERR_BAD_NAME}, NameCase{"a|b", KLIB_ERR_BAD_NAME},
        NameCase{"a=b", KLIB_ERR_BAD_NAME}, NameCase{"a,b", KLIB_ERR_BAD_NAME},
        NameCase{"a+b", KLIB_ERR_BAD_NAME}, NameCase{"a*b", KLIB_ERR_BAD_NAME},
        NameCase{"a?b", KLIB_ERR_BAD_NAME}, NameCase{"a<b", KLIB_ERR_BAD_NAME},
        NameCase{"a>b", KLIB_ERR_BAD_NAME}, NameCase{"a@b", KLIB_ERR_BAD_NAME},
        NameCase{"users", KLIB_ERR_RESERVED}, NameCase{"USERS", KLIB_ERR_RESERVED},
        NameCase{"Users", KLIB_ERR_RESERVED},
        // Names that look like another: format characters anywhere, white
        // space at either end.
        NameCase{"administrators\u200b", KLIB_ERR_BAD_NAME},
        NameCase{"users\u200b", KLIB_ERR_BAD_NAME},
        NameCase{"rtl\u202egnp.exe", KLIB_ERR_BAD_NAME},
        NameCase{"\ufeffstaff", KLIB_ERR_BAD_NAME}, NameCase{"soft\u00adhyphen", KLIB_ERR_BAD_NAME},
        NameCase{" administrators", KLIB_ERR_BAD_NAME}, NameCase{"staff ", KLIB_ERR_BAD_NAME},
        NameCase{"\u00a0staff", KLIB_ERR_BAD_NAME}, NameCase{"staff\u3000", KLIB_ERR_BAD_NAME},
        NameCase{"staff\u2028", KLIB_ERR_BAD_NAME}, NameCase{"\u2003staff", KLIB_ERR_BAD_NAME},
        NameCase{" ", KLIB_ERR_BAD_NAME},
        NameCase{"back office", 0}, NameCase{"a\u00a0b", 0},
        // Invalid comes before reserved.
        NameCase{"users/", KLIB_ERR_BAD_NAME}, NameCase{"users ", KLIB_ERR_BAD_NAME}));

// Stored names (import) are judged by the stored rules alone.
TEST(StoredLocalGroupNameRules, AcceptWhatOnlyNewNamesRefuse) {
  for (const std::string name : {"users", "USERS", " administrators", "rtl\u202egnp.exe",
                                 "staff\u200b"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(CheckStoredLocalGroupName(name).ok());
  }
  EXPECT_EQ(CheckStoredLocalGroupName("a/b").number(), KLIB_ERR_BAD_NAME);
  EXPECT_EQ(CheckStoredLocalGroupName("").number(), KLIB_ERR_BAD_NAME);
}

}  // namespace
}  // namespace kova::accounts
