// What the member methods (list, add, remove) share: the parameter check of
// add and remove, the list of user names they act on, the name-kind test and
// the write of a changed member list.
#pragma once

#include <json/value.h>

#include <cstdlib>
#include <memory>

#include "Owned.h"
#include "ParamChecker.h"
#include "kova/account.h"
#include "kova/webapi.h"

// The one-block member array of GenGroupMemberArray.
// The record's member list for GenGroupMemberSet, which must not get null.
inline const char* const* MembersOf(const GroupRecord& group) {
  static constexpr const char* kNone[] = {nullptr};
  return group.members ? group.members : kNone;
}

// The checking phase of "add" and "remove": exactly one of "group" and "gid",
// then "name" as a string or an array of them, then "uid" as an unsigned
// number or an array of them. False at the first failed step (the checker
// holds the messages).
bool CheckMemberChangeParams(ParamChecker& checker);

// Appends, after the given names, the name of each user found for the
// numbers of `uids`, in their order; numbers without a user are skipped.
void AppendUidNames(const Json::Value& uids, Json::Value& names);

// False for a Windows-domain name (backslash), an LDAP name (at sign), and
// for a missing name. Judges group and user names alike.
bool IsLocalAccountName(const char* name);
