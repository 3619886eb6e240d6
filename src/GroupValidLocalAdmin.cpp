// "KOVA.Core.Group.ValidLocalAdmin" "list": the members of "administrators"
// that the account library judges valid local administrators. No parameters
// are read and no lock is taken.
#include <memory>

#include "Entries.h"
#include "Group.h"
#include "Log.h"
#include "Owned.h"

namespace {

}  // namespace

void GroupValidLocalAdminList_v1(KOVA::APIRequest* request, KOVA::APIResponse* response) {
  GroupHandler handler(request, response);
  handler.GetValidLocalAdmin();
}

void GroupHandler::GetValidLocalAdmin() {
  Json::Value item(Json::objectValue);
  Json::Value users(Json::arrayValue);
  GroupRecord* raw = nullptr;
  int rc = KOVAGroupGet("administrators", &raw);
  // Released on both paths; null after a failed lookup is fine.
  GroupRecordPtr group(raw);
  if (rc < 0) {
    KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "get admin group failed");
    error_code_ = TranslateError();
  } else {
    // Member list order is kept; duplicates are not removed.
    for (char** member = group && group->members ? group->members : nullptr;
         member != nullptr && *member != nullptr; ++member) {
      if (KOVAGroupIsValidLocalAdmin(*member) != 1) continue;
      item["name"] = Json::Value(*member);
      users.append(item);
    }
    result_["users"] = users;
    error_code_ = kGroupOk;
  }
  group.reset();
  Exit();
}
