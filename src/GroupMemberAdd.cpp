// "KOVA.Core.Group.Member" "add": local users, by name and by number, into one
// local group. The whole member list is written back in one library call;
// one event per user added, then one reload.
#include <string>
#include <vector>

#include "Entries.h"
#include "Group.h"
#include "Log.h"
#include "MemberEdit.h"
#include "ParamChecker.h"
#include "ParamRead.h"
#include "UserLock.h"
#include "kova/klib_error.h"
#include "kova/klib_string.h"

namespace {

constexpr uint32_t kEventMemberAdded = 0x11800800;

}  // namespace

void GroupMemberAdd_v1(KOVA::APIRequest* request, KOVA::APIResponse* response) {
  ParamChecker checker(request, response);
  if (!CheckMemberChangeParams(checker)) {
    checker.ReportError(kGroupBadParam);
    return;
  }
  GroupHandler handler(request, response);
  handler.AddMember();
}

void GroupHandler::AddMember() {
  {
    Json::Value names(Json::arrayValue);
    Json::Value uids(Json::arrayValue);
    GetParamAsArray(request_, "name", names);
    GetParamAsArray(request_, "uid", uids);

    // Released in reverse: the user lock first, then the record.
    GroupRecordPtr group;
    UserLock user_lock;

    [&] {
      if (names.empty() && uids.empty()) {
        KOVA_LOG(LOG_DEBUG, KOVA_SRC_GROUP, "Nothing to be done");
        error_code_ = kGroupOk;
        return;
      }
      if (!ExLock()) return;
      if (!LockFile(kUserLockPath, false, user_lock.slot())) return;
      group.reset(FetchTargetGroup("group"));
      if (!group) return;
      if (!IsLocalAccountName(group->name)) {
        error_code_ = kGroupNotLocal;
        return;
      }
      const std::string group_name = group->name;
      if (KLIBCUnicodeUTF8StrCaseCmp(group_name.c_str(), "users") == 0) {
        error_code_ = kGroupUsersFixed;
        return;
      }
      const bool to_admins = KLIBCUnicodeUTF8StrCaseCmp(group_name.c_str(), "administrators") == 0;

      AppendUidNames(uids, names);
      MemberSet members = GenGroupMemberSet(MembersOf(*group));
      std::vector<std::string> added;
      for (Json::ArrayIndex i = 0; i < names.size(); ++i) {
        const std::string name = ValueText(names[i]);
        if (!IsLocalAccountName(name.c_str())) continue;
        if (to_admins && KLIBCUnicodeUTF8StrCaseCmp(name.c_str(), "guest") == 0) {
          KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "You can't add %s to %s.", name.c_str(),
                   "administrators");
          continue;
        }
        if (!IsUserExist(name)) continue;
        if (IsMember(members, name)) continue;
        members.insert(name);
        added.push_back(name);
      }

      StoreMembers(group.get(), members, added, kEventMemberAdded);
    }();
  }
  Exit();
}
