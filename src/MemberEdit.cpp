#include "MemberEdit.h"

#include <cstring>
#include <memory>

#include "ParamRead.h"
#include "kova/account.h"

namespace {

struct FreeUser {
  void operator()(UserRecord* u) const { KOVAUserFree(u); }
};
using UserPtr = std::unique_ptr<UserRecord, FreeUser>;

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
    UserPtr user(raw);
    if (user && user->name) names.append(user->name);
  }
}

bool IsLocalAccountName(const char* name) {
  return name != nullptr && std::strchr(name, '\\') == nullptr &&
         std::strchr(name, '@') == nullptr;
}
