#include "store/MemberDiff.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <unordered_map>

namespace kova::accounts {

namespace {

constexpr int64_t kNone = std::numeric_limits<int64_t>::min();
// Positions stay well inside int64, so the arithmetic below never overflows.
constexpr int64_t kPositionLimit = int64_t{1} << 62;

// Indices j of the longest strictly increasing subsequence of matched[j]
// (entries < 0 take no part), in increasing j. O(n log n).
std::vector<size_t> LongestIncreasing(const std::vector<int64_t>& matched) {
  std::vector<int64_t> tails;      // smallest tail value of a run of each length
  std::vector<size_t> tail_index;  // j of that tail
  std::vector<size_t> parent(matched.size(), SIZE_MAX);
  for (size_t j = 0; j < matched.size(); ++j) {
    if (matched[j] < 0) continue;
    const auto at = std::lower_bound(tails.begin(), tails.end(), matched[j]);
    const size_t len = static_cast<size_t>(at - tails.begin());
    if (len > 0) parent[j] = tail_index[len - 1];
    if (at == tails.end()) {
      tails.push_back(matched[j]);
      tail_index.push_back(j);
    } else {
      *at = matched[j];
      tail_index[len] = j;
    }
  }
  std::vector<size_t> run;
  if (tails.empty()) return run;
  for (size_t j = tail_index.back(); j != SIZE_MAX; j = parent[j]) run.push_back(j);
  std::reverse(run.begin(), run.end());
  return run;
}

// Positions for `count` new rows strictly between `lo` and `hi` (kNone: no
// bound on that side); false when they do not fit.
bool Between(int64_t lo, int64_t hi, size_t count, std::vector<int64_t>* out) {
  out->clear();
  const int64_t n = static_cast<int64_t>(count);
  int64_t first = 0, step = kMemberPositionGap;
  if (lo == kNone && hi == kNone) {
    first = 0;
  } else if (lo == kNone) {
    first = hi - n * kMemberPositionGap;
  } else if (hi == kNone) {
    first = lo + kMemberPositionGap;
  } else {
    step = (hi - lo) / (n + 1);
    if (step < 1) return false;
    first = lo + step;
  }
  const int64_t last = first + (n - 1) * step;
  if (first < -kPositionLimit || last > kPositionLimit) return false;
  for (int64_t i = 0; i < n; ++i) out->push_back(first + i * step);
  return true;
}

}  // namespace

MemberPlan PlanMemberWrite(const std::vector<StoredMember>& stored,
                           const std::vector<std::string_view>& wanted) {
  MemberPlan plan;
  // The usual write changes a name or two: strip the common ends first, so
  // the matching below sees only the changed middle.
  size_t head = 0;
  while (head < stored.size() && head < wanted.size() && stored[head].name == wanted[head]) ++head;
  size_t tail = 0;
  while (tail < stored.size() - head && tail < wanted.size() - head &&
         stored[stored.size() - 1 - tail].name == wanted[wanted.size() - 1 - tail])
    ++tail;
  const size_t s_end = stored.size() - tail, w_end = wanted.size() - tail;
  if (head == s_end && head == w_end) return plan;

  // Match each wanted name of the middle to the next unused stored row of
  // the same name; keep the longest run of matches already in order.
  std::unordered_map<std::string_view, std::deque<size_t>> rows_of;
  for (size_t i = head; i < s_end; ++i) rows_of[stored[i].name].push_back(i);
  std::vector<int64_t> matched(w_end - head, -1);
  for (size_t j = head; j < w_end; ++j) {
    auto it = rows_of.find(wanted[j]);
    if (it == rows_of.end() || it->second.empty()) continue;
    matched[j - head] = static_cast<int64_t>(it->second.front());
    it->second.pop_front();
  }
  std::vector<bool> keep_row(s_end - head, false);
  std::vector<int64_t> kept_at(w_end - head, -1);  // stored row kept for wanted j
  for (size_t j : LongestIncreasing(matched)) {
    kept_at[j] = matched[j];
    keep_row[static_cast<size_t>(matched[j]) - head] = true;
  }
  for (size_t i = head; i < s_end; ++i)
    if (!keep_row[i - head]) plan.deletes.push_back(stored[i].pos);

  // Each run of wanted names without a kept row goes between the kept rows
  // around it (the common ends count as kept).
  std::vector<int64_t> spots;
  int64_t lo = head > 0 ? stored[head - 1].pos : kNone;
  size_t run_start = head;
  for (size_t j = head; j <= w_end; ++j) {
    const bool boundary = j == w_end || kept_at[j - head] >= 0;
    if (!boundary) continue;
    int64_t hi = kNone;
    if (j < w_end)
      hi = stored[static_cast<size_t>(kept_at[j - head])].pos;
    else if (tail > 0)
      hi = stored[s_end].pos;
    if (j > run_start) {
      if (!Between(lo, hi, j - run_start, &spots)) {
        plan = MemberPlan();
        plan.respread = true;
        return plan;
      }
      for (size_t k = 0; k < spots.size(); ++k)
        plan.inserts.push_back(MemberInsert{spots[k], run_start + k});
    }
    lo = hi;
    run_start = j + 1;
  }
  return plan;
}

}  // namespace kova::accounts
