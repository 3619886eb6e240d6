// Rules for local group names, judged when a group is stored.
#pragma once

#include <string>

#include "store/Status.h"

namespace kova::accounts {

inline constexpr size_t kMaxGroupNameBytes = 64;

// What every stored local group name holds to: 0x1600 unless the name is not
// empty, at most 64 bytes, valid UTF-8, free of control characters and of
// any of "/\[]:;|=,+*?<>@ . Import judges names by this alone.
Status CheckStoredLocalGroupName(const std::string& name);

// A new or changed name: the stored rules; then 0x1600 for a format
// character (bidi controls, zero-width characters) anywhere or white space
// at either end, which make one name look like another; then 0xB700 for
// "users" in any case. (Name in use and the group limit are the store's
// checks, made after these.)
Status CheckLocalGroupName(const std::string& name);

}  // namespace kova::accounts
