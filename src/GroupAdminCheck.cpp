// Both "admin_check" methods: is each given group an administrator group
// ("KOVA.Core.Group"), is each given user a member of one
// ("KOVA.Core.Group.Member")? The library judges; these ask once per name.
#include <string>

#include "Group.h"
#include "GroupObject.h"
#include "Log.h"
#include "ParamRead.h"
#include "Paths.h"

namespace {

Json::Value Verdict(const std::string& name, bool is_admin) {
  Json::Value answer(Json::objectValue);
  answer["name"] = name;
  answer["is_admin"] = is_admin;
  return answer;
}

}  // namespace

void GroupHandler::CheckAdminGroup() {
  const NamesAndNumbers request = ReadNamesAndNumbers(request_, "gid");
  Answer(request.empty() ? NothingToDo() : CheckAdminGroups(request.names, request.numbers));
}

int GroupHandler::CheckAdminGroups(Json::Value names, const Json::Value& gids) {
  if (!ShLock()) return kGroupLockFailed;
  AppendGidNames(gids, names);
  Json::Value& groups = result_["groups"] = Json::Value(Json::arrayValue);
  for (Json::ArrayIndex i = 0; i < names.size(); ++i) {
    const std::string name = ValueText(names[i]);
    if (name.empty()) {
      KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "Bad name[%d], skip it.", static_cast<int>(i));
      continue;
    }
    groups.append(Verdict(name, KOVAGroupIsAdminGroup(name.c_str()) == 1));
  }
  return kGroupOk;
}

void GroupHandler::CheckAdminMember() {
  const NamesAndNumbers request = ReadNamesAndNumbers(request_, "uid");
  Answer(request.empty() ? NothingToDo() : CheckAdminMembers(request.names, request.numbers));
}

int GroupHandler::CheckAdminMembers(Json::Value names, const Json::Value& uids) {
  // Group lock first, then the user lock: the order every method keeps.
  LockFileHolder user_lock;
  if (!ShLock()) return kGroupLockFailed;
  if (!LockFile(kUserLockPath, false, user_lock.slot())) return kGroupLockFailed;
  for (Json::ArrayIndex i = 0; i < uids.size(); ++i) {
    UserRecordPtr user = GetUserByUid(ValueUInt(uids[i]));
    if (!user) continue;
    names.append(user->name != nullptr ? user->name : "");
  }
  Json::Value& users = result_["users"] = Json::Value(Json::arrayValue);
  for (Json::ArrayIndex i = 0; i < names.size(); ++i) {
    const std::string name = ValueText(names[i]);
    users.append(Verdict(name, KLIBGroupIsAdminGroupMem(name.c_str(), 0) == 1));
  }
  return kGroupOk;
}
