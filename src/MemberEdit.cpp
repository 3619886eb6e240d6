#include "MemberEdit.h"

#include <cstring>
#include <memory>

#include "Group.h"
#include "Log.h"
#include "Owned.h"
#include "ParamRead.h"
#include "kova/account.h"
#include "kova/service.h"

namespace {

// One value, or else an array of such values.
bool CheckOneOrArray(ParamChecker& checker, const char* name, const ValidatorPtr& one,
                     const ValidatorPtr& array) {
  return checker.Check(name, one, true) || checker.Check(name, array, true);
}

}  // namespace

bool CheckMemberChangeParams(ParamChecker& checker) {
  ValidatorPtr string_one = std::make_shared<StringValidator>();
  ValidatorPtr uint_one = std::make_shared<UIntValidator>();
  ValidatorPtr string_array = std::make_shared<ArrayValidator<StringValidator>>();
  ValidatorPtr uint_array = std::make_shared<ArrayValidator<UIntValidator>>();
  ParamGroup target;
  target.Add("group", string_one);
  target.Add("gid", uint_one);
  return checker.CheckExclusion(target, false) &&
         CheckOneOrArray(checker, "name", string_one, string_array) &&
         CheckOneOrArray(checker, "uid", uint_one, uint_array);
}

void AppendUidNames(const Json::Value& uids, Json::Value& names) {
  if (!uids.isArray()) return;
  for (Json::ArrayIndex i = 0; i < uids.size(); ++i) {
    UserRecord* raw = nullptr;
    if (KOVAUserGetByUID(ValueUInt(uids[i]), &raw) < 0) {
      KOVAUserFree(raw);
      continue;
    }
    UserRecordPtr user(raw);
    if (user && user->name) names.append(user->name);
  }
}

bool IsLocalAccountName(const char* name) {
  return name != nullptr && std::strchr(name, '\\') == nullptr &&
         std::strchr(name, '@') == nullptr;
}

void GroupHandler::StoreMembers(GroupRecord* group, const MemberSet& members,
                                const std::vector<std::string>& changed, uint32_t event) {
  constexpr int kReloadAccounts = 8;
  const std::string group_name = group->name;
  MemberArrayPtr array(GenGroupMemberArray(members));
  if (!array) {
    KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "Failed to generate members array '%s'",
             group_name.c_str());
    return;
  }
  // The record lends its slot to our array for the one write; the library
  // never frees what we put there, and the record gets its own list back.
  char** own_members = group->members;
  group->members = array.get();
  const int rc = KOVALocalAccountGroupSet(group_name.c_str(), group);
  group->members = own_members;
  if (rc < 0) {
    KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "Failed to set '%s' [0x%04X %s:%d]", group_name.c_str(),
             KLIB_ERR_ARGS);
    error_code_ = TranslateError();
    return;
  }
  for (const std::string& name : changed) {
    KOVALogSet1(2, 1, event, group_name.c_str(), name.c_str(), "", "");
  }
  if (!changed.empty()) KOVAServiceTypeReload(kReloadAccounts);
  error_code_ = kGroupOk;
}
