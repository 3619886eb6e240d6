// The caseless member name set and its one-block array form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Group.h"

namespace kova::test {
namespace {

// The array's pointers and names share one malloc block, so a single free releases everything; the
// names must not be freed one by one.
struct FreeBlock {
  void operator()(char** p) const { std::free(p); }
};
using Block = std::unique_ptr<char*, FreeBlock>;

std::vector<std::string> Names(const GroupHandler::MemberSet& set) {
  return std::vector<std::string>(set.begin(), set.end());
}

// Of the spellings that differ only in case, the first one in the list stays: "Alice" shuts out
// "alice" and "ALICE". Lookups ignore case but need the whole name, so "Alic" is not found.
TEST(MemberSet, KeepsTheFirstSpellingInCaselessOrder) {
  const char* list[] = {"Alice", "alice", "Bob", "ALICE", "carol", nullptr};
  GroupHandler::MemberSet set = GroupHandler::GenGroupMemberSet(list);
  EXPECT_EQ(Names(set), (std::vector<std::string>{"Alice", "Bob", "carol"}));
  for (const char* name : {"ALICE", "alice", "bob", "Carol"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(GroupHandler::IsMember(set, name));
  }
  EXPECT_FALSE(GroupHandler::IsMember(set, "Alic"));
  EXPECT_FALSE(GroupHandler::IsMember(set, ""));
}

TEST(MemberSet, FoldsCaseBeyondAscii) {
  const char* list[] = {"Émile", "ÉMILE", "émile", "straße", nullptr};
  GroupHandler::MemberSet set = GroupHandler::GenGroupMemberSet(list);
  EXPECT_EQ(Names(set), (std::vector<std::string>{"straße", "Émile"}));  // folded é sorts after s
  EXPECT_TRUE(GroupHandler::IsMember(set, "éMILE"));
}

TEST(MemberSet, EmptyList) {
  const char* list[] = {nullptr};
  EXPECT_TRUE(GroupHandler::GenGroupMemberSet(list).empty());
}

// An empty set still gives a block to free, holding just the terminator, so a caller can walk it
// like any other.
TEST(MemberArray, EmptySetIsOneNullPointer) {
  Block block(GroupHandler::GenGroupMemberArray(GroupHandler::MemberSet()));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block.get()[0], nullptr);
}

TEST(MemberArray, PointersThenNamesInOneBlock) {
  const char* list[] = {"bc", "a", "BC", nullptr};
  GroupHandler::MemberSet set = GroupHandler::GenGroupMemberSet(list);
  Block block(GroupHandler::GenGroupMemberArray(set));
  ASSERT_NE(block, nullptr);
  char** p = block.get();
  // Two names and the terminator take three pointers, so the text starts at p + 3. "a" and its
  // zero byte fill 2 bytes, which puts "bc" at names + 2.
  const char* names = reinterpret_cast<const char*>(p + 3);
  EXPECT_EQ(p[0], names);
  EXPECT_EQ(p[1], names + 2);
  EXPECT_EQ(p[2], nullptr);
  const char expected[] = {'a', '\0', 'b', 'c', '\0'};
  EXPECT_EQ(std::memcmp(names, expected, sizeof expected), 0);
  EXPECT_EQ(set.size(), 2u);  // the set is not changed
}

TEST(MemberArray, RoundTripsThroughTheSet) {
  std::vector<std::string> spelled;
  // 7 and 50 share no factor, so i * 7 % 50 gives each number from 0 to 49 once, out of order: 0,
  // 7, 14 and so on.
  for (int i = 0; i < 50; ++i) spelled.push_back("user" + std::to_string(i * 7 % 50));
  std::vector<const char*> list;
  for (const std::string& s : spelled) list.push_back(s.c_str());
  list.push_back(nullptr);
  GroupHandler::MemberSet set = GroupHandler::GenGroupMemberSet(list.data());
  Block block(GroupHandler::GenGroupMemberArray(set));
  ASSERT_NE(block, nullptr);
  // The array ends with a null pointer, as GenGroupMemberSet expects of its input, so it can be
  // fed straight back.
  EXPECT_EQ(Names(GroupHandler::GenGroupMemberSet(block.get())), Names(set));
}

}  // namespace
}  // namespace kova::test
