// "KOVA.Core.Group.Member" "add": local users, by name and by number, into one
// local group. The whole member list is written back in one library call;
// one event per user added, then one reload.
#include <string>
#include <vector>

#include "Events.h"
#include "Group.h"
#include "Log.h"
#include "MemberEdit.h"
#include "NameKind.h"
#include "ParamRead.h"
#include "kova/klib_string.h"

void GroupHandler::AddMember() {
  const NamesAndNumbers request = ReadNamesAndNumbers(request_, "uid");
  Answer(request.empty() ? NothingToDo() : AddMembers(request.names, request.numbers));
}

int GroupHandler::AddMembers(Json::Value names, const Json::Value& uids) {
  LockFileHolder user_lock;
  GroupRecordPtr group = OpenMemberChange(&user_lock);
  if (!group) return error_code_;
  const bool to_admins = KLIBCUnicodeUTF8StrCaseCmp(group->name, "administrators") == 0;

  AppendUidNames(uids, names);
  MemberSet members = GenGroupMemberSet(MembersOf(*group));
  std::vector<std::string> added;
  for (Json::ArrayIndex i = 0; i < names.size(); ++i) {
    const std::string name = ValueText(names[i]);
    if (!IsLocalName(name.c_str())) continue;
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
  return StoreMembers(group.get(), members, added, kEventMemberAdded);
}
