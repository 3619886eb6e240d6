// "KOVA.Core.Group.Member" "remove": local users, by name and by number, out
// of one local group, never leaving the system without a valid local
// administrator. The whole member list is written back in one library call;
// one event per user removed, then one reload.
#include <string>
#include <vector>

#include "Events.h"
#include "Group.h"
#include "Log.h"
#include "MemberEdit.h"
#include "NameKind.h"
#include "ParamRead.h"
#include "kova/klib_error.h"
#include "kova/klib_string.h"

namespace {

bool IsProtectedAdmin(const std::string& name) {
  return KLIBCUnicodeUTF8StrCaseCmp(name.c_str(), "admin") == 0 ||
         KLIBCUnicodeUTF8StrCaseCmp(name.c_str(), "KovalineCMS") == 0;
}

}  // namespace

void GroupHandler::RemoveMember() {
  const NamesAndNumbers request = ReadNamesAndNumbers(request_, "uid");
  Answer(request.empty() ? NothingToDo() : RemoveMembers(request.names, request.numbers));
}

int GroupHandler::RemoveMembers(Json::Value names, const Json::Value& uids) {
  LockFileHolder user_lock;
  GroupRecordPtr group = OpenMemberChange(&user_lock);
  if (!group) return error_code_;
  // Counted under both locks: a count read before them could be stale by
  // the time we write, and two concurrent removals of different
  // administrators would then both pass and leave none.
  const int valid_admins = KOVAGroupTotalValidLocalAdmin();
  if (valid_admins == 0) {
    KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "Fail to get number of valid local admin [0x%04X %s:%d]",
             KLIB_ERR_ARGS);
  }
  const bool from_admins = KLIBCUnicodeUTF8StrCaseCmp(group->name, "administrators") == 0;

  AppendUidNames(uids, names);
  MemberSet members = GenGroupMemberSet(MembersOf(*group));
  std::vector<std::string> removed;
  // Valid administrators leave only once the count check has passed.
  std::vector<std::string> pending_admins;
  for (Json::ArrayIndex i = 0; i < names.size(); ++i) {
    const std::string name = ValueText(names[i]);
    if (!IsLocalName(name.c_str())) continue;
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
  if (!(valid_admins > static_cast<int>(pending_admins.size()))) return kGroupLastAdmin;
  for (const std::string& name : pending_admins) {
    members.erase(name);
    removed.push_back(name);
  }
  return StoreMembers(group.get(), members, removed, kEventMemberRemoved);
}
