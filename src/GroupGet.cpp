// "KOVA.Core.Group" "get": chosen groups by name and by number; the ones that
// cannot be read are listed under "errors" with their own codes.
#include <cstdlib>
#include <memory>
#include <string>

#include "Entries.h"
#include "Group.h"
#include "Log.h"
#include "Owned.h"
#include "ParamChecker.h"
#include "ParamRead.h"

namespace {

bool IsLocalName(const char* name) {
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '@') return false;
  }
  return true;
}

// The group object for `name`; false with the library's error state set.
bool ReadGroupByName(const std::string& name, Json::Value* group) {
  GroupRecord* raw = nullptr;
  int rc = KOVAGroupGet(name.c_str(), &raw);
  GroupRecordPtr rec(raw);
  if (rc < 0 || !rec) return false;
  MallocText text;
  // Domain and LDAP groups carry no description here.
  if (rec->name != nullptr && IsLocalName(rec->name)) {
    char* desc = nullptr;
    int len = 0;
    rc = KOVAGroupDescGet(rec->name, &desc, &len);
    text.reset(desc);
    if (rc < 0) return false;
  }
  (*group)["name"] = rec->name != nullptr ? rec->name : "";
  (*group)["gid"] = Json::UInt(rec->gid);
  (*group)["description"] = text ? text.get() : "";
  return true;
}

}  // namespace

void GroupGet_v1(KOVA::APIRequest* request, KOVA::APIResponse* response) {
  ParamChecker checker(request, response);
  auto string_check = std::make_shared<StringValidator>();
  auto uint_check = std::make_shared<UIntValidator>();
  auto strings_check = std::make_shared<ArrayValidator<StringValidator>>();
  auto uints_check = std::make_shared<ArrayValidator<UIntValidator>>();
  bool ok = (checker.Check("name", string_check, true) || checker.Check("name", strings_check, true)) &&
            (checker.Check("gid", uint_check, true) || checker.Check("gid", uints_check, true));
  if (!ok) {
    checker.ReportError(kGroupBadParam);
    return;
  }
  GroupHandler handler(request, response);
  handler.Get();
}

void GroupHandler::Get() {
  Json::Value names(Json::arrayValue);
  Json::Value gids(Json::arrayValue);
  GetParamAsArray(request_, "name", names);
  GetParamAsArray(request_, "gid", gids);

  [&] {
    if (names.empty() && gids.empty()) {
      KOVA_LOG(LOG_DEBUG, KOVA_SRC_GROUP, "Nothing to be done");
      error_code_ = kGroupOk;
      return;
    }
    if (!ShLock()) return;

    Json::Value& groups = result_["groups"] = Json::Value(Json::arrayValue);
    Json::Value& errors = result_["errors"] = Json::Value(Json::arrayValue);
    for (Json::ArrayIndex i = 0; i < names.size(); ++i) {
      const std::string name = ValueText(names[i]);
      if (name.empty()) {
        KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "Bad name[%d], skip it.", static_cast<int>(i));
        continue;
      }
      Json::Value group(Json::objectValue);
      if (ReadGroupByName(name, &group)) {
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
      Json::Value group;
      if (FillGroupInfoByGid(gid, group)) {
        groups.append(group);
      } else {
        Json::Value error(Json::objectValue);
        error["gid"] = Json::UInt(gid);
        error["code"] = TranslateError();
        errors.append(error);
      }
    }
    error_code_ = kGroupOk;
  }();

  Exit();
}
