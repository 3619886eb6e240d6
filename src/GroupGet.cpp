// "KOVA.Core.Group" "get": chosen groups by name and by number; the ones that
// cannot be read are listed under "errors" with their own codes.
#include <string>

#include "Group.h"
#include "GroupObject.h"
#include "Log.h"
#include "ParamRead.h"

void GroupHandler::Get() {
  const NamesAndNumbers request = ReadNamesAndNumbers(request_, "gid");
  Answer(request.empty() ? NothingToDo() : GetGroups(request.names, request.numbers));
}

// Names are answered before numbers, each in request order, and nothing is merged: a group given
// by name and again by gid appears twice. A failed lookup becomes an entry in "errors" while the
// call still returns kGroupOk.
int GroupHandler::GetGroups(const Json::Value& names, const Json::Value& gids) {
  if (!ShLock()) return kGroupLockFailed;
  // Both arrays exist even when they stay empty. Adding "errors" leaves the `groups` reference
  // valid, since a Json object keeps its values in a map.
  Json::Value& groups = result_["groups"] = Json::Value(Json::arrayValue);
  Json::Value& errors = result_["errors"] = Json::Value(Json::arrayValue);
  for (Json::ArrayIndex i = 0; i < names.size(); ++i) {
    const std::string name = ValueText(names[i]);
    if (name.empty()) {
      KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "Bad name[%d], skip it.", static_cast<int>(i));
      continue;
    }
    Json::Value group(Json::objectValue);
    if (GroupObjectByName(name, &group)) {
      groups.append(group);
    } else {
      Json::Value error(Json::objectValue);
      error["name"] = name;
      error["code"] = TranslateError();
      errors.append(error);
    }
  }
  for (Json::ArrayIndex i = 0; i < gids.size(); ++i) {
    const uint32_t gid = ValueUInt(gids[i]);
    // Starts as null, not as an object; GroupObject makes it one before filling it.
    Json::Value group;
    if (GroupObjectByGid(gid, &group)) {
      groups.append(group);
    } else {
      Json::Value error(Json::objectValue);
      error["gid"] = Json::UInt(gid);
      error["code"] = TranslateError();
      errors.append(error);
    }
  }
  return kGroupOk;
}
