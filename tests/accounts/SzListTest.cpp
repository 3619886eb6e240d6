// KLIBSZLIST: copies, growth, caseless find, removal keeping order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kova/klib_szlist.h"

namespace {

// Each test fills a list through a raw pointer, because KLIBCSzListPush takes that pointer's
// address and can replace it. A List takes ownership once the pushes are done, so the list is
// freed when the test ends. Items copies the contents into a vector, which lets one comparison
// check text, order and length.
struct ListFree {
  void operator()(KLIBSZLIST* l) const { KLIBCSzListFree(l); }
};
using List = std::unique_ptr<KLIBSZLIST, ListFree>;

std::vector<std::string> Items(const KLIBSZLIST* l) {
  std::vector<std::string> out;
  for (int i = 0; i < l->count; ++i) out.emplace_back(KLIBCSzListGet(l, i));
  return out;
}

TEST(SzList, PushCopiesAndGrowsPastItsCapacity) {
  KLIBSZLIST* raw = KLIBCSzListAlloc(1);
  ASSERT_NE(raw, nullptr);
  std::vector<std::string> expected;
  for (int i = 0; i < 100; ++i) {
    // s is destroyed after each round, so the comparison after the loop relies on the list holding
    // its own copies.
    std::string s = "name" + std::to_string(i);
    ASSERT_EQ(KLIBCSzListPush(&raw, s.c_str()), 0);
    expected.push_back(s);
  }
  List list(raw);
  EXPECT_EQ(list->count, 100);
  EXPECT_EQ(Items(list.get()), expected);
  EXPECT_EQ(KLIBCSzListGet(list.get(), 100), nullptr);
  EXPECT_EQ(KLIBCSzListGet(list.get(), -1), nullptr);
  EXPECT_EQ(KLIBCSzListGet(nullptr, 0), nullptr);
}

TEST(SzList, CaseFindFoldsBeyondAscii) {
  KLIBSZLIST* raw = KLIBCSzListAlloc(1024);
  ASSERT_NE(raw, nullptr);
  for (const char* s : {"admin", "École", "Straße"}) ASSERT_EQ(KLIBCSzListPush(&raw, s), 0);
  List list(raw);
  EXPECT_EQ(KLIBCSzListCaseFind(list.get(), "ADMIN"), 0);
  EXPECT_EQ(KLIBCSzListCaseFind(list.get(), "école"), 1);
  // Full case folding turns ß into ss, so STRASSE matches index 2; lowercasing alone would miss
  // it.
  EXPECT_EQ(KLIBCSzListCaseFind(list.get(), "STRASSE"), 2);
  EXPECT_LT(KLIBCSzListCaseFind(list.get(), "nobody"), 0);
  EXPECT_LT(KLIBCSzListCaseFind(list.get(), nullptr), 0);
  EXPECT_LT(KLIBCSzListCaseFind(nullptr, "admin"), 0);
}

TEST(SzList, RemoveKeepsOrderAndRefusesOutOfRange) {
  KLIBSZLIST* raw = KLIBCSzListAlloc(4);
  ASSERT_NE(raw, nullptr);
  for (const char* s : {"a", "b", "c", "d"}) ASSERT_EQ(KLIBCSzListPush(&raw, s), 0);
  List list(raw);
  EXPECT_EQ(KLIBCSzListRemove(list.get(), 1), 0);
  EXPECT_EQ(Items(list.get()), (std::vector<std::string>{"a", "c", "d"}));
  // Three items are left after the first removal, so index 3, valid before it, is now just past
  // the end.
  EXPECT_NE(KLIBCSzListRemove(list.get(), 3), 0);
  EXPECT_NE(KLIBCSzListRemove(list.get(), -1), 0);
  EXPECT_EQ(KLIBCSzListRemove(list.get(), 2), 0);
  EXPECT_EQ(Items(list.get()), (std::vector<std::string>{"a", "c"}));
  KLIBCSzListClear(list.get());
  EXPECT_EQ(list->count, 0);
  // Ownership leaves the List before the push, which may replace the pointer; reset then adopts
  // whichever pointer comes back, so no stale one is freed.
  KLIBSZLIST* again = list.release();
  EXPECT_EQ(KLIBCSzListPush(&again, "e"), 0);
  list.reset(again);
  EXPECT_EQ(Items(list.get()), (std::vector<std::string>{"e"}));
}

TEST(SzList, RefusesNullArguments) {
  KLIBSZLIST* none = nullptr;
  EXPECT_LT(KLIBCSzListPush(&none, "x"), 0);
  EXPECT_LT(KLIBCSzListPush(nullptr, "x"), 0);
  List list(KLIBCSzListAlloc(0));
  ASSERT_NE(list, nullptr);
  KLIBSZLIST* raw = list.release();
  // A refused null string must leave the list usable and its count at 0.
  EXPECT_LT(KLIBCSzListPush(&raw, nullptr), 0);
  list.reset(raw);
  EXPECT_EQ(list->count, 0);
  EXPECT_EQ(KLIBCSzListAlloc(-1), nullptr);
  KLIBCSzListFree(nullptr);
  KLIBCSzListClear(nullptr);
}

}  // namespace
