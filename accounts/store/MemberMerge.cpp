#include "store/MemberMerge.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "names/Fold.h"

namespace kova::accounts {

namespace {

std::string FoldView(std::string_view name) { return Fold(std::string(name)); }

}  // namespace

std::vector<std::string_view> MergeNameLists(const std::vector<std::string_view>& read,
                                             const std::vector<std::string_view>& wanted,
                                             const std::vector<std::string_view>& stored) {
  // Nobody else changed the list: the caller's list stands as it is, so a
  // store used by one machine behaves as it always did.
  if (stored == read) return wanted;

  std::unordered_set<std::string> was_read;
  for (std::string_view name : read) was_read.insert(FoldView(name));
  std::unordered_set<std::string> still_wanted;
  for (std::string_view name : wanted) still_wanted.insert(FoldView(name));

  // What is stored now, less what the caller took out. `kept_at` finds the
  // first kept row of each name, the anchor of the caller's additions.
  std::vector<std::string_view> kept;
  std::unordered_map<std::string, size_t> kept_at;
  for (std::string_view name : stored) {
    std::string fold = FoldView(name);
    if (was_read.count(fold) != 0 && still_wanted.count(fold) == 0) continue;
    kept_at.emplace(std::move(fold), kept.size());
    kept.push_back(name);
  }

  // Additions, each after its nearest kept predecessor in the caller's list
  // (slot 0: before everything; slot i + 1: after kept[i]).
  std::vector<std::vector<std::string_view>> added_after(kept.size() + 1);
  std::unordered_set<std::string> added;  // a second spelling adds nothing
  size_t slot = 0;
  for (std::string_view name : wanted) {
    std::string fold = FoldView(name);
    auto at = kept_at.find(fold);
    if (at != kept_at.end()) {
      slot = at->second + 1;
      continue;
    }
    // Removed by another machine after the caller read it: the removal
    // stands, since the caller did not ask for the name again.
    if (was_read.count(fold) != 0 || !added.insert(std::move(fold)).second) continue;
    added_after[slot].push_back(name);
  }

  std::vector<std::string_view> merged;
  merged.reserve(kept.size() + wanted.size());
  merged.insert(merged.end(), added_after[0].begin(), added_after[0].end());
  for (size_t i = 0; i < kept.size(); ++i) {
    merged.push_back(kept[i]);
    merged.insert(merged.end(), added_after[i + 1].begin(), added_after[i + 1].end());
  }
  return merged;
}

}  // namespace kova::accounts
