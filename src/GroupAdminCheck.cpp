// Both "admin_check" methods: is each given group an administrator group
// ("KOVA.Core.Group"), is each given user a member of one
// ("KOVA.Core.Group.Member")? The library judges; these ask once per name.
#include <memory>
#include <string>

#include "Entries.h"
#include "Group.h"
#include "Log.h"
#include "Owned.h"
#include "ParamChecker.h"
#include "ParamRead.h"

namespace {

constexpr const char* kUserLock = "/tmp/userlock";

// The checking phase both entries share: the names and the numbers
// parameter, each one value or an array of them.
bool CheckNamesAndNumbers(ParamChecker& checker, const char* numbers) {
  auto string_check = std::make_shared<StringValidator>();
  auto uint_check = std::make_shared<UIntValidator>();
  auto strings_check = std::make_shared<ArrayValidator<StringValidator>>();
  auto uints_check = std::make_shared<ArrayValidator<UIntValidator>>();
  return (checker.Check("name", string_check, true) ||
          checker.Check("name", strings_check, true)) &&
         (checker.Check(numbers, uint_check, true) || checker.Check(numbers, uints_check, true));
}

Json::Value Answer(const std::string& name, bool is_admin) {
  Json::Value answer(Json::objectValue);
  answer["name"] = name;
  answer["is_admin"] = is_admin;
  return answer;
}

}  // namespace

void GroupAdminCheck_v1(KOVA::APIRequest* request, KOVA::APIResponse* response) {
  ParamChecker checker(request, response);
  if (!CheckNamesAndNumbers(checker, "gid")) {
    checker.ReportError(kGroupBadParam);
    return;
  }
  GroupHandler handler(request, response);
  handler.CheckAdminGroup();
}

void GroupMemberAdminCheck_v1(KOVA::APIRequest* request, KOVA::APIResponse* response) {
  ParamChecker checker(request, response);
  if (!CheckNamesAndNumbers(checker, "uid")) {
    checker.ReportError(kGroupBadParam);
    return;
  }
  GroupHandler handler(request, response);
  handler.CheckAdminMember();
}

void GroupHandler::CheckAdminGroup() {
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

    for (Json::ArrayIndex i = 0; i < gids.size(); ++i) {
      const uint32_t gid = ValueUInt(gids[i]);
      Json::Value group;
      if (!FillGroupInfoByGid(gid, group)) {
        KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "Failed to fetch gid=%u [0x%04X %s:%d]", gid,
                 KLIB_ERR_ARGS);
        continue;
      }
      names.append(group["name"]);
    }
    Json::Value& groups = result_["groups"] = Json::Value(Json::arrayValue);
    for (Json::ArrayIndex i = 0; i < names.size(); ++i) {
      const std::string name = ValueText(names[i]);
      if (name.empty()) {
        KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "Bad name[%d], skip it.", static_cast<int>(i));
        continue;
      }
      groups.append(Answer(name, KOVAGroupIsAdminGroup(name.c_str()) == 1));
    }
    error_code_ = kGroupOk;
  }();

  Exit();
}

void GroupHandler::CheckAdminMember() {
  Json::Value names(Json::arrayValue);
  Json::Value uids(Json::arrayValue);
  GetParamAsArray(request_, "name", names);
  GetParamAsArray(request_, "uid", uids);
  int user_lock = -1;

  [&] {
    if (names.empty() && uids.empty()) {
      KOVA_LOG(LOG_DEBUG, KOVA_SRC_GROUP, "Nothing to be done");
      error_code_ = kGroupOk;
      return;
    }
    // Group lock first, then the user lock: the order every method keeps.
    if (!ShLock()) return;
    if (!LockFile(kUserLock, false, &user_lock)) return;

    for (Json::ArrayIndex i = 0; i < uids.size(); ++i) {
      UserRecord* raw = nullptr;
      int rc = KOVAUserGetByUID(ValueUInt(uids[i]), &raw);
      UserRecordPtr user(raw);
      if (rc < 0 || !user) continue;
      names.append(user->name != nullptr ? user->name : "");
    }
    Json::Value& users = result_["users"] = Json::Value(Json::arrayValue);
    for (Json::ArrayIndex i = 0; i < names.size(); ++i) {
      const std::string name = ValueText(names[i]);
      users.append(Answer(name, KLIBGroupIsAdminGroupMem(name.c_str(), 0) == 1));
    }
    error_code_ = kGroupOk;
  }();

  // Released before the answer goes out, on every path.
  ServerFormHandler::UnlockFile(user_lock);
  Exit();
}
