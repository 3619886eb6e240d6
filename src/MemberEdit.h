// What the member methods (list, add, remove) share beyond the handler's
// frame: the record's member list and the names of the users given by number.
#pragma once

#include <json/value.h>

#include "kova/account.h"

// The record's member list for GenGroupMemberSet, which must not get null.
inline const char* const* MembersOf(const GroupRecord& group) {
  static constexpr const char* kNone[] = {nullptr};
  return group.members ? group.members : kNone;
}

// Appends, after the given names, the name of each user found for the
// numbers of `uids`, in their order; numbers without a user are skipped.
void AppendUidNames(const Json::Value& uids, Json::Value& names);
