// User enumerations (pages through a callback, name lists) and UTF-8
// upper-casing, through the exported functions over a real store.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TempStore.h"
#include "kova/account.h"
#include "kova/klib_error.h"
#include "kova/klib_string.h"
#include "kova/klib_szlist.h"

namespace kova::test {
namespace {

// Caseless order: admin, Ann, bob, carl, Straße (strasse), zoë, Émile.
constexpr const char* kFixture = R"json({
  "users": [
    {"name": "zoë", "uid": 1006, "description": "z"},
    {"name": "Straße", "uid": 1005, "description": "s"},
    {"name": "bob", "uid": 1002, "description": "b", "enabled": false},
    {"name": "Émile", "uid": 1004, "description": "e"},
    {"name": "Ann", "uid": 1001, "description": "a"},
    {"name": "carl", "uid": 1003, "description": "c"},
    {"name": "admin", "uid": 0, "description": "root"}
  ],
  "groups": [{"name": "administrators", "gid": 0, "members": ["admin"]}],
  "domain": {"users": [{"name": "CORP\\bea", "uid": 300000}]}
})json";

using Names = std::vector<std::string>;

// Lets a unique_ptr release the C list through KLIBCSzListFree, so the list is also freed when a
// check in NameEnum leaves by an exception.
struct SzListFree {
  void operator()(KLIBSZLIST* l) const { KLIBCSzListFree(l); }
};
using SzListPtr = std::unique_ptr<KLIBSZLIST, SzListFree>;

// What one enumeration handed to Collect. The three vectors grow together, so index i in each
// belongs to the i-th record delivered.
struct Page {
  Names names;
  std::vector<uint32_t> uids;
  std::vector<std::string> descriptions;
  int stop_after = -1;  // the callback asks to stop after this many
};

// Appends one record to the Page passed as ctx. The return value steers the enumeration: nonzero
// ends the page, zero asks for the next record.
int Collect(UserRecord* rec, void* reserved, void* ctx) {
  EXPECT_EQ(reserved, nullptr);
  auto* page = static_cast<Page*>(ctx);
  // The strings are copied into the page, so the checks made after the enumeration don't depend on
  // how long the record lives.
  page->names.emplace_back(rec->name);
  page->uids.push_back(rec->uid);
  page->descriptions.emplace_back(rec->description);
  // The record is stored before the test, so the one that triggers the stop is kept: with
  // stop_after 2 the first call returns 0, the second returns 1, and the page holds two names. A
  // negative stop_after never stops.
  return page->stop_after >= 0 && static_cast<int>(page->names.size()) >= page->stop_after;
}

class UserEnumStore : public ::testing::Test {
 protected:
  // The exported functions take no store argument, so UseInProcess has to run before a test body
  // calls them.
  UserEnumStore() : store_(kFixture) { store_.UseInProcess(); }

  // `substr` null uses KLIBUserInfoEnum, else the substring variant.
  int InfoEnum(int type, int offset, int limit, const char* substr, Page* page) {
    if (substr == nullptr) return KLIBUserInfoEnum(type, 0, offset, limit, Collect, page);
    // With 1 after the substring the match ignores case: "A" finds "carl" in the cases below.
    return KLIBUserInfoEnumBySubstr(type, 0, offset, limit, substr, 1, Collect, page);
  }

  // The names a name enumeration appends after `first`.
  Names NameEnum(const char* substr, int* rc) {
    // The list starts with one entry of its own, so that a function which replaced the content
    // instead of appending would be noticed.
    KLIBSZLIST* raw = KLIBCSzListAlloc(1);
    EXPECT_EQ(KLIBCSzListPush(&raw, "first"), 0);
    *rc = substr ? KLIBUserEnumBySubstr(&raw, AUTH_TYPE_LOCAL, 0, substr, 1)
                 : KLIBUserEnum(&raw, AUTH_TYPE_LOCAL, 0);
    // Ownership passes to the smart pointer only here, because the push and the enumeration get
    // the address of raw and could store another pointer in it.
    SzListPtr list(raw);
    Names out;
    for (int i = 0; i < list->count; ++i) out.emplace_back(KLIBCSzListGet(list.get(), i));
    // at() throws on an empty list, so the erase below always has an element to remove.
    EXPECT_EQ(out.at(0), "first");
    out.erase(out.begin());
    return out;
  }

  TempStore store_;
};

// One page request and its result. total is the expected return value: the number of matches
// before offset and limit cut the page.
struct PageCase {
  int offset, limit;
  const char* substr;
  Names names;
  int total;
};

TEST_F(UserEnumStore, PagesInCaselessOrderWithTheFullTotal) {
  // Worked example: "a" matches admin, Ann, carl and Straße, so offset 1 and limit 2 give Ann and
  // carl while the total stays 4. A limit of -1 means no cap, and a limit of 0 delivers nothing
  // but still counts. An offset at or past the end gives an empty page, not an error. Émile comes
  // after zoë because é (U+00E9) lies beyond z.
  const PageCase cases[] = {
      {0, -1, nullptr, {"admin", "Ann", "bob", "carl", "Straße", "zoë", "Émile"}, 7},
      {0, 2, nullptr, {"admin", "Ann"}, 7},
      {5, 10, nullptr, {"zoë", "Émile"}, 7},
      {2, 0, nullptr, {}, 7},
      {7, -1, nullptr, {}, 7},
      {100, 1, nullptr, {}, 7},
      {0, -1, "", {"admin", "Ann", "bob", "carl", "Straße", "zoë", "Émile"}, 7},
      {0, -1, "A", {"admin", "Ann", "carl", "Straße"}, 4},
      {1, 2, "a", {"Ann", "carl"}, 4},
      // Beyond ASCII letter case: É/é, Ë/ë, and ß folding to ss.
      {0, -1, "émi", {"Émile"}, 1},
      {0, -1, "ÉMI", {"Émile"}, 1},
      {0, -1, "ZOË", {"zoë"}, 1},
      {0, -1, "SS", {"Straße"}, 1},
      {0, -1, "ß", {"Straße"}, 1},
      {0, -1, "nobody", {}, 0},
  };
  for (const PageCase& c : cases) {
    // A null substr needs the replacement text, since appending a null pointer to a std::string is
    // undefined.
    SCOPED_TRACE(std::to_string(c.offset) + "/" + std::to_string(c.limit) + " '" +
                 (c.substr ? c.substr : "(none)") + "'");
    Page page;
    EXPECT_EQ(InfoEnum(AUTH_TYPE_LOCAL, c.offset, c.limit, c.substr, &page), c.total);
    EXPECT_EQ(page.names, c.names);
  }
}

TEST_F(UserEnumStore, RecordsCarryNumberAndDescription) {
  Page page;
  // Offset 1 skips admin and limit 2 takes Ann and bob. That bob is disabled doesn't keep him out
  // of the enumeration.
  ASSERT_EQ(InfoEnum(AUTH_TYPE_LOCAL, 1, 2, nullptr, &page), 7);
  EXPECT_EQ(page.uids, (std::vector<uint32_t>{1001, 1002}));
  EXPECT_EQ(page.descriptions, (Names{"a", "b"}));
}

TEST_F(UserEnumStore, KindsAreMergedInOneOrder) {
  Page page;
  // The kinds are bits joined with |, and the total covers both: 7 local users and 1 domain user
  // make 8. CORP\bea sorts after carl, so the first three names are still local ones.
  EXPECT_EQ(InfoEnum(AUTH_TYPE_LOCAL | AUTH_TYPE_DOMAIN, 0, 3, nullptr, &page), 8);
  EXPECT_EQ(page.names, (Names{"admin", "Ann", "bob"}));
  Page domain;
  EXPECT_EQ(InfoEnum(AUTH_TYPE_DOMAIN, 0, -1, nullptr, &domain), 1);
  EXPECT_EQ(domain.names, (Names{"CORP\\bea"}));
}

// Four names match "a" and the callback ends the page after two, yet the return value is still 4.
TEST_F(UserEnumStore, CallbackStopsThePageNotTheCount) {
  Page page;
  page.stop_after = 2;
  EXPECT_EQ(InfoEnum(AUTH_TYPE_LOCAL, 0, -1, "a", &page), 4);
  EXPECT_EQ(page.names, (Names{"admin", "Ann"}));
  // A null callback is allowed and turns the call into a plain count.
  EXPECT_EQ(KLIBUserInfoEnum(AUTH_TYPE_LOCAL, 0, 0, -1, nullptr, nullptr), 7);
}

TEST_F(UserEnumStore, RefusesBadArguments) {
  struct Case {
    int type, offset, limit;
  };
  // Each row breaks one rule: no kind at all, a type value of 4, a negative offset, and a limit
  // below -1, the lowest value accepted.
  const Case cases[] = {{0, 0, -1}, {4, 0, -1}, {AUTH_TYPE_LOCAL, -1, -1}, {AUTH_TYPE_LOCAL, 0, -2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.offset) + " " +
                 std::to_string(c.limit));
    Page page;
    EXPECT_EQ(InfoEnum(c.type, c.offset, c.limit, nullptr, &page), -1);
    EXPECT_EQ(KLIBCErrGet(), KLIB_ERR_PARAM);
    // The arguments are refused before the callback sees a record.
    EXPECT_TRUE(page.names.empty());
  }
  EXPECT_EQ(KLIBUserEnum(nullptr, AUTH_TYPE_LOCAL, 0), -1);
  EXPECT_EQ(KLIBCErrGet(), KLIB_ERR_PARAM);
}

TEST_F(UserEnumStore, NameListsAppendInCaselessOrder) {
  struct Case {
    const char* substr;
    Names names;
  };
  // A null substr goes through KLIBUserEnum and the rest through KLIBUserEnumBySubstr; the empty
  // substring matches every name, so the first two rows agree.
  const Case cases[] = {
      {nullptr, {"admin", "Ann", "bob", "carl", "Straße", "zoë", "Émile"}},
      {"", {"admin", "Ann", "bob", "carl", "Straße", "zoë", "Émile"}},
      {"AN", {"Ann"}},
      {"É", {"Émile"}},
      {"ss", {"Straße"}},
      {"xyz", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.substr ? c.substr : "(none)");
    int rc = -2;
    EXPECT_EQ(NameEnum(c.substr, &rc), c.names);
    // The return value counts the names appended, not the length of the list: "first" is in the
    // list too, but a full enumeration returns 7.
    EXPECT_EQ(rc, static_cast<int>(c.names.size()));
  }
}

TEST_F(UserEnumStore, InjectedFailureIsReported) {
  // Index 1 is just behind the opening brace, and the inserted text ends in a comma, so the result
  // is the same JSON object with one more key in front.
  store_.Import(std::string(kFixture).insert(1, R"("failures": {"KLIBUserEnum": 768},)"));
  int rc = 0;
  // NameEnum has removed "first", so an empty result means the failed call appended nothing.
  EXPECT_TRUE(NameEnum(nullptr, &rc).empty());
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(KLIBCErrGet(), KLIB_ERR_STORE);
}

// One conversion: size is the output buffer in bytes, including the NUL, and a null out means the
// buffer isn't looked at.
struct UpperCase {
  const char* in;
  int size;
  int rc;
  const char* out;
};

TEST(StrUpper, MapsEachCodePointAndRefusesWhatDoesNotFit) {
  // The size is measured against the converted text, not the input: "ɐ" takes 2 bytes plus the
  // NUL, which would fit in 3, but its upper form takes 3 plus the NUL and needs 4. A refusal
  // leaves an empty string where there is room for one.
  const UpperCase cases[] = {
      {"abc", 16, 0, "ABC"},
      {"", 1, 0, ""},
      {"émile zoë", 32, 0, "ÉMILE ZOË"},
      {"grüße", 32, 0, "GRÜẞE"},      // ß to capital sharp s U+1E9E, never "SS"
      {"ǆ", 8, 0, "Ǆ"},              // title-case digraph to its upper form
      {"ıi", 8, 0, "II"},             // dotless i shrinks from 2 bytes to 1
      {"ⱥ", 8, 0, "Ⱥ"},              // U+2C65 to U+023A: 3 bytes to 2
      {"ɐ", 4, 0, "Ɐ"},              // U+0250 to U+2C6F: 2 bytes to 3, fits
      {"ɐ", 3, -1, ""},               // fits before, not after
      {"ABC", 4, 0, "ABC"},           // fits exactly with its NUL
      {"abc", 3, -1, ""},
      {"é", 2, -1, ""},               // two bytes and the NUL need three
      {"abc", 0, -1, nullptr},
      {"\xff", 8, -1, ""},            // not UTF-8
      {"a\xc3", 8, -1, ""},           // cut in the middle of a sequence
      {"\xed\xa0\x80", 8, -1, ""},    // a surrogate
  };
  for (const UpperCase& c : cases) {
    SCOPED_TRACE(std::string(c.in) + " size " + std::to_string(c.size));
    char out[32];
    // Filled with a visible character so that the terminator, and the empty string after a
    // refusal, must come from the function itself.
    std::fill(std::begin(out), std::end(out), 'x');
    EXPECT_EQ(KLIBCUnicodeUTF8StrUpper(c.in, out, c.size), c.rc);
    // With size 0 there is no room even for the NUL, so there is no string to compare.
    if (c.out) {
      EXPECT_STREQ(out, c.out);
    }
    if (c.rc < 0) {
      EXPECT_EQ(KLIBCErrGet(), KLIB_ERR_PARAM);
    }
  }
  char out[8];
  EXPECT_EQ(KLIBCUnicodeUTF8StrUpper(nullptr, out, 8), -1);
  EXPECT_EQ(KLIBCErrGet(), KLIB_ERR_PARAM);
  EXPECT_EQ(KLIBCUnicodeUTF8StrUpper("a", nullptr, 8), -1);
  EXPECT_EQ(KLIBCErrGet(), KLIB_ERR_PARAM);
}

}  // namespace
}  // namespace kova::test
