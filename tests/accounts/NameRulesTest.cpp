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
        // Invalid comes before reserved.
        NameCase{"users/", KLIB_ERR_BAD_NAME}));

}  // namespace
}  // namespace kova::accounts
