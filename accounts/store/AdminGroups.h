// Which groups give administrator rights, and who holds them: the local
// group "administrators" and the domain's extra administrator groups; their
// members and the domain's extra administrator users. Names caseless.
#pragma once

#include <string>

#include "store/Db.h"
#include "store/Status.h"

namespace kova::accounts {

// *yes: `name` is "administrators" or one of the extra administrator groups.
Status IsAdminGroupName(Session* db, const std::string& name, bool* yes);

// *yes: `user` is listed as a member of an administrator group (of any kind;
// the listing counts, not whether the user exists or is enabled), or is one
// of the extra administrator users.
Status IsAdminGroupMember(Session* db, const std::string& user, bool* yes);

}  // namespace kova::accounts
