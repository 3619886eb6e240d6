// "KOVA.Core.Group" "set": renames a local group, re-describes it, or both.
#include <string>

#include "Events.h"
#include "Group.h"
#include "Lend.h"
#include "Log.h"
#include "ParamRead.h"
#include "kova/account.h"
#include "kova/klib_error.h"
#include "kova/klib_string.h"

void GroupHandler::Set() { Answer(SetGroup()); }

int GroupHandler::SetGroup() {
  const std::string new_name = ParamText(request_, "new_name");
  const std::string description = ParamText(request_, "description");
  const bool has_description = request_->HasParam("description");

  if (KLIBCUnicodeUTF8StrCaseCmp(new_name.c_str(), "users") == 0) return kGroupReservedName;
  if (!ExLock()) return kGroupLockFailed;
  GroupRecordPtr rec;
  std::string old_name;
  bool rename = false;
  MallocText current;
  for (int attempt = 1;; ++attempt) {
    rec = FetchTargetGroup("name");
    if (!rec) return error_code_;
    old_name = rec->name != nullptr ? rec->name : "";

    rename = !new_name.empty() && new_name != old_name;
    // A change of letter case only renames the group onto itself.
    if (rename && KLIBCUnicodeUTF8StrCaseCmp(old_name.c_str(), new_name.c_str()) != 0 &&
        IsGroupExist(new_name)) {
      return kGroupNameInUse;
    }

    // The current description belongs to the current name: the new name is
    // not a group yet (or, for a case change, the same group).
    int rc = 0;
    current = GetGroupDesc(old_name.c_str(), &rc);
    if (rc >= 0) break;
    // Renamed through another appliance since the lookup: by number, look
    // again.
    const bool moved = !request_->HasParam("name") && KLIBCErrGet() == KLIB_ERR_NOT_FOUND;
    if (moved && attempt < kTargetLookups) continue;
    KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP,
             "Failed to get group description of group '%s'. [0x%04X %s:%d]", old_name.c_str(),
             KLIB_ERR_ARGS);
    return kGroupUnknown;
  }
  const bool describe = has_description && description != (current ? current.get() : "");

  if (rename) {
    // The record lends its name slot to the new name for the store call.
    std::string name_copy = new_name;
    Lend<char*> lent(rec->name, &name_copy[0]);
    if (KOVALocalAccountGroupSet(old_name.c_str(), rec.get()) < 0) {
      KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP,
               "Failed to change group name from '%s' to '%s'. [0x%04X %s:%d]", old_name.c_str(),
               new_name.c_str(), KLIB_ERR_ARGS);
      return TranslateError();
    }
  }
  const std::string current_name = rename ? new_name : old_name;

  if (describe && KOVALocalAccountGroupDescSet(current_name.c_str(), description.c_str()) < 0) {
    KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP,
             "Failed to change group description of '%s' to '%s'. [0x%04X %s:%d]",
             current_name.c_str(), description.c_str(), KLIB_ERR_ARGS);
    return TranslateError();
  }

  if (rename) {
    LogEvent(kEventGroupRenamed, old_name.c_str(), new_name.c_str());
    ReloadAccounts();
  }
  if (describe) LogEvent(kEventGroupDescribed, current_name.c_str(), description.c_str());
  result_["name"] = Json::Value(current_name);
  result_["gid"] = Json::Value(static_cast<Json::UInt>(rec->gid));
  return kGroupOk;
}
