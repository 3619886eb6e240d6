// Rules for local group names, judged when a group is stored.
#pragma once

#include <string>

#include "store/Status.h"

namespace kova::accounts {

inline constexpr size_t kMaxGroupNameBytes = 64;

// 0x1600 unless the name is not empty, at most 64 bytes, valid UTF-8, free of
// control characters and of any of "/\[]:;|=,+*?<>@ ; then 0xB700 for
// "users" in any case. (Name in use and the group limit are the store's
// checks, made after these.)
Status CheckLocalGroupName(const std::string& name);

}  // namespace kova::accounts
