// Which member rows a member write must touch. Rows are ordered by a sparse
// position (int64) so a name can go between two others without renumbering
// the rest; the plan keeps every row it can where it is and names only the
// rows to delete and the rows to insert, with their new positions.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kova::accounts {

// Distance between the positions of rows written in one go: 2^32 leaves room
// for 32 halvings between any two neighbours, and 2^31 rows before the
// positions run out of an int64.
inline constexpr int64_t kMemberPositionGap = int64_t{1} << 32;

// The position of the i-th row of a list written whole.
inline int64_t SpreadPosition(size_t i) {
  return static_cast<int64_t>(i) * kMemberPositionGap;
}

struct StoredMember {
  int64_t pos;
  std::string_view name;
};

struct MemberInsert {
  int64_t pos;
  size_t index;  // into the wanted list
};

struct MemberPlan {
  std::vector<int64_t> deletes;       // positions of rows to delete
  std::vector<MemberInsert> inserts;  // rows to insert, by position
  // No room was left between two kept neighbours: rewrite the whole list
  // with SpreadPosition (rare: 32 insertions into the same gap).
  bool respread = false;
  bool empty() const { return deletes.empty() && inserts.empty() && !respread; }
};

// The rows to change so that the stored rows (ordered by position) read as
// `wanted`, names compared byte for byte. Keeps the longest run of stored
// rows already in the wanted order; every other stored row is deleted and
// every other wanted name inserted between its kept neighbours. Deletes must
// run before inserts (a new position may equal a deleted row's).
MemberPlan PlanMemberWrite(const std::vector<StoredMember>& stored,
                           const std::vector<std::string_view>& wanted);

}  // namespace kova::accounts
