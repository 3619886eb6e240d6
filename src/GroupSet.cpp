// "KOVA.Core.Group" "set": renames a local group, re-describes it, or both.
#include <memory>
#include <string>

#include "Entries.h"
#include "Group.h"
#include "Log.h"
#include "Owned.h"
#include "ParamChecker.h"
#include "ParamRead.h"
#include "kova/account.h"
#include "kova/klib_string.h"
#include "kova/service.h"

namespace {

constexpr uint32_t kEventGroupRenamed = 0x11800602;
constexpr uint32_t kEventGroupDescribed = 0x11800603;
constexpr int kReloadServiceType = 8;

}  // namespace

void GroupSet_v1(KOVA::APIRequest* request, KOVA::APIResponse* response) {
  ParamChecker checker(request, response);
  ValidatorPtr string_validator = std::make_shared<StringValidator>();
  ValidatorPtr uint_validator = std::make_shared<UIntValidator>();
  ParamGroup target;
  target.Add("name", string_validator);
  target.Add("gid", uint_validator);
  if (!checker.CheckExclusion(target, false) ||
      !checker.Check("new_name", string_validator, true) ||
      !checker.Check("description", string_validator, true)) {
    checker.ReportError(kGroupBadParam);
    return;
  }
  GroupHandler handler(request, response);
  handler.Set();
}

void GroupHandler::Set() {
  const std::string new_name = ParamText(request_, "new_name");
  const std::string description = ParamText(request_, "description");
  const bool has_description = request_->HasParam("description");

  if (KLIBCUnicodeUTF8StrCaseCmp(new_name.c_str(), "users") == 0) {
    error_code_ = kGroupReservedName;
    Exit();
    return;
  }
  if (!ExLock()) {
    Exit();
    return;
  }
  GroupRecordPtr rec(FetchTargetGroup("name"));
  if (!rec) {
    Exit();
    return;
  }
  const std::string old_name = rec->name != nullptr ? rec->name : "";
  char* const library_name = rec->name;

  bool rename = false;
  if (!new_name.empty() && new_name != old_name) {
    rename = true;
    // A change of letter case only renames the group onto itself.
    if (KLIBCUnicodeUTF8StrCaseCmp(old_name.c_str(), new_name.c_str()) != 0 &&
        IsGroupExist(new_name)) {
      error_code_ = kGroupNameInUse;
      Exit();
      return;
    }
  }

  // The current description belongs to the current name: the new name is
  // not a group yet (or, for a case change, the same group).
  char* raw_text = nullptr;
  int text_len = 0;
  if (KOVAGroupDescGet(old_name.c_str(), &raw_text, &text_len) < 0) {
    MallocText discard(raw_text);
    KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP,
             "Failed to get group description of group '%s'. [0x%04X %s:%d]", old_name.c_str(),
             KLIB_ERR_ARGS);
    Exit();
    return;
  }
  MallocText current(raw_text);
  const bool describe =
      has_description && description != (current ? current.get() : "");

  // The record lends its name slot to the new name for the store call; the
  // library's own text goes back before the record is released.
  std::string name_copy = new_name;
  if (rename) {
    rec->name = &name_copy[0];
    int rc = KOVALocalAccountGroupSet(old_name.c_str(), rec.get());
    if (rc < 0) {
      rec->name = library_name;
      KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP,
               "Failed to change group name from '%s' to '%s'. [0x%04X %s:%d]", old_name.c_str(),
               new_name.c_str(), KLIB_ERR_ARGS);
      error_code_ = TranslateError();
      Exit();
      return;
    }
  }
  const std::string current_name = rename ? new_name : old_name;
  rec->name = library_name;

  if (describe && KOVALocalAccountGroupDescSet(current_name.c_str(), description.c_str()) < 0) {
    KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP,
             "Failed to change group description of '%s' to '%s'. [0x%04X %s:%d]",
             current_name.c_str(), description.c_str(), KLIB_ERR_ARGS);
    error_code_ = TranslateError();
    Exit();
    return;
  }

  if (rename) {
    KOVALogSet1(2, 1, kEventGroupRenamed, old_name.c_str(), new_name.c_str(), "", "");
    KOVAServiceTypeReload(kReloadServiceType);
  }
  if (describe) {
    KOVALogSet1(2, 1, kEventGroupDescribed, current_name.c_str(), description.c_str(), "", "");
  }
  result_["name"] = Json::Value(current_name);
  result_["gid"] = Json::Value(static_cast<Json::UInt>(rec->gid));
  error_code_ = kGroupOk;
  Exit();
}
