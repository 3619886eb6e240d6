// The list a read-modify-write stores when the list changed after the caller
// read it (through another machine on the same store, whose lock files this
// one never sees): only the caller's own change is applied to what is stored
// now, so neither side's change is lost.
#pragma once

#include <string_view>
#include <vector>

namespace kova::accounts {

// `read` is the list as the caller read it, `wanted` the list it writes,
// `stored` the list as stored now. Names are compared without regard to case
// (Fold), since a member or an administrator is one name in any case.
//
// When `stored` is `read` (byte for byte, in order) the caller's list is the
// answer: `wanted` as given. Otherwise the answer is `stored`, in its order
// and spelling, without the names the caller removed (in `read`, not in
// `wanted`), with the names it added (in `wanted`, not in `read`) that are
// not stored already; each addition goes after the name that precedes it in
// `wanted` and is still there, or first when none does. The views point
// into `wanted` and `stored`.
std::vector<std::string_view> MergeNameLists(const std::vector<std::string_view>& read,
                                             const std::vector<std::string_view>& wanted,
                                             const std::vector<std::string_view>& stored);

}  // namespace kova::accounts
