// The local groups `kova-accounts init` makes. The appliance rests on them:
// "administrators" says who administers it, "everyone" and "users" are what
// its services grant to. So none of them may be renamed or deleted; their
// descriptions, and the members of "administrators" and "everyone", may change.
#pragma once

#include <string>

namespace kova::accounts {

inline constexpr const char kAdministratorsGroup[] = "administrators";
inline constexpr const char kEveryoneGroup[] = "everyone";
inline constexpr const char kUsersGroup[] = "users";

// True when `name` is one of the three, without regard to case.
bool IsBuiltinGroup(const std::string& name);

}  // namespace kova::accounts
