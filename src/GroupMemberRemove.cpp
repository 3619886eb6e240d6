// "KOVA.Core.Group.Member" "remove": local users, by name and by number, out
// of one local group, never leaving the system without a valid local
// administrator. The whole member list is written back in one library call;
// one event per user removed, then one reload.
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

constexpr uint32_t kEventMemberRemoved = 0x11800801;

bool IsProtectedAdmin(const std::string& name) {
  return KLIBCUnicodeUTF8StrCaseCmp(name.c_str(), "admin") == 0 ||
         KLIBCUnicodeUTF8StrCaseCmp(name.c_str(), "KovalineCMS") == 0;
}

}  // namespace

void GroupMemberRemove_v1(KOVA::APIRequest* request, KOVA::APIResponse* response) {
  ParamChecker checker(request, response);
  if (!CheckMemberChangeParams(checker)) {
    checker.ReportError(kGroupBadParam);
    return;
  }
  GroupHandler handler(request, response);
  handler.RemoveMember();
}

void GroupHandler::RemoveMember() {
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
      // Counted under both locks: a count read before them could be stale by
      // the time we write, and two concurrent removals of different
      // administrators would then both pass and leave none.
      const int valid_admins = KOVAGroupTotalValidLocalAdmin();
      if (valid_admins == 0) {
        KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "Fail to get number of valid local admin [0x%04X %s:%d]",
                 KLIB_ERR_ARGS);
      }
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
      const bool from_admins =
          KLIBCUnicodeUTF8StrCaseCmp(group_name.c_str(), "administrators") == 0;

      AppendUidNames(uids, names);
      MemberSet members = GenGroupMemberSet(MembersOf(*group));
      std::vector<std::string> removed;
      // Valid administrators leave only once the count check has passed.
      std::vector<std::string> pending_admins;
      for (Json::ArrayIndex i = 0; i < names.size(); ++i) {
        const std::string name = ValueText(names[i]);
        if (!IsLocalAccountName(name.c_str())) continue;
        if (from_admins && IsProtectedAdmin(name)) {
          KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "You can't remove %s from %s.", name.c_str(),
                   "administrators");
          continue;
        }
        if (!IsUserExist(name)) continue;
        if (!IsMember(members, name)) continue;
        if (from_admins && KOVAGroupIsValidLocalAdmin(name.c_str()) != 0) {
          pending_admins.push_back(name);
          continue;
        }
        members.erase(name);
        removed.push_back(name);
      }

      // Checked for every group, before anything is written.
      if (!(valid_admins > static_cast<int>(pending_admins.size()))) {
        error_code_ = kGroupLastAdmin;
        return;
      }
      for (const std::string& name : pending_admins) {
        members.erase(name);
        removed.push_back(name);
      }

      StoreMembers(group.get(), members, removed, kEventMemberRemoved);
    }();
  }
  Exit();
}
