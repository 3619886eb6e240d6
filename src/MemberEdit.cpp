/*
 * Turns user numbers into names and writes a changed member set back to its group. StoreMembers
 * builds a plain array from the set, lends it to the record for one library call, and after a
 * successful write logs an event for each changed name and reloads the accounts.
 */
#include "MemberEdit.h"

#include <string>

#include "Events.h"
#include "Group.h"
#include "Lend.h"
#include "Log.h"
#include "Owned.h"
#include "ParamRead.h"
#include "kova/account.h"

namespace {

// Stores `members` as the group's list: the record lends its slot to them for
// the one write and gets its own list back.
int WriteMemberList(const std::string& name, GroupRecord* group, char** members) {
  // Put back on return, so the record never keeps a pointer to the caller's array, which its own
  // pointer frees.
  Lend<char**> lent(group->members, members);
  return KOVALocalAccountGroupSet(name.c_str(), group);
}

}  // namespace

void AppendUidNames(const Json::Value& uids, Json::Value& names) {
  if (!uids.isArray()) return;
  for (Json::ArrayIndex i = 0; i < uids.size(); ++i) {
    UserRecordPtr user = GetUserByUid(ValueUInt(uids[i]));
    if (user && user->name) names.append(user->name);
  }
}

int GroupHandler::StoreMembers(GroupRecord* group, const MemberSet& members,
                               const std::vector<std::string>& changed, uint32_t event) {
  const std::string group_name = group->name;
  MemberArrayPtr array(GenGroupMemberArray(members));
  if (!array) {
    KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "Failed to generate members array '%s'",
             group_name.c_str());
    return error_code_;
  }
  if (WriteMemberList(group_name, group, array.get()) < 0) {
    KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "Failed to set '%s' [0x%04X %s:%d]", group_name.c_str(),
             KLIB_ERR_ARGS);
    return TranslateError();
  }
  for (const std::string& name : changed) LogEvent(event, group_name.c_str(), name.c_str());
  // An empty `changed` still writes the list, but brings no event and no reload.
  if (!changed.empty()) ReloadAccounts();
  return kGroupOk;
}
