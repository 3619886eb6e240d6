// "KOVA.Core.Group.ValidLocalAdmin" "list": the members of "administrators"
// that the account library judges valid local administrators. No parameters
// are read and no lock is taken.
#include "Group.h"
#include "Log.h"

void GroupHandler::GetValidLocalAdmin() { Answer(ListValidLocalAdmins()); }

int GroupHandler::ListValidLocalAdmins() {
  GroupRecordPtr group = GetGroup("administrators");
  if (!group) {
    KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "get admin group failed");
    return TranslateError();
  }
  Json::Value users(Json::arrayValue);
  // Member list order is kept; duplicates are not removed.
  for (char** member = group->members; member != nullptr && *member != nullptr; ++member) {
    if (KOVAGroupIsValidLocalAdmin(*member) != 1) continue;
    Json::Value item(Json::objectValue);
    item["name"] = Json::Value(*member);
    users.append(item);
  }
  result_["users"] = users;
  return kGroupOk;
}
