// "KOVA.Core.Group" "create": one new local group with its description.
#include <cstdlib>
#include <memory>
#include <string>

#include "Entries.h"
#include "Group.h"
#include "Log.h"
#include "Owned.h"
#include "ParamChecker.h"
#include "ParamRead.h"
#include "kova/account.h"
#include "kova/service.h"

namespace {

constexpr uint32_t kEventGroupCreated = 0x11800601;
constexpr int kReloadServiceType = 8;

// "maxgroups" reads like strtol in base 10: a text that does not start with a
// number gives 0, so a broken setting refuses creation instead of lifting it.
long GroupLimit(KovaConf& conf) {
  std::string text = conf.Def("maxgroups", "128");
  return std::strtol(text.c_str(), nullptr, 10);
}

}  // namespace

void GroupCreate_v1(KOVA::APIRequest* request, KOVA::APIResponse* response) {
  ParamChecker checker(request, response);
  ValidatorPtr string_validator = std::make_shared<StringValidator>();
  if (!checker.Check("name", string_validator, false) ||
      !checker.Check("description", string_validator, true)) {
    checker.ReportError(kGroupBadParam);
    return;
  }
  GroupHandler handler(request, response);
  handler.Create();
}

void GroupHandler::Create() {
  const std::string name = ParamText(request_, "name");
  const std::string description = ParamText(request_, "description");
  // Both records are released by their owners on every path: the one we
  // built and the one read back after storing.
  GroupRecordPtr made;
  GroupRecordPtr stored;

  if (name.empty()) {
    error_code_ = kGroupBadParam;
    Exit();
    return;
  }
  KovaConf conf;
  int count = KOVAGroupTotalNum(AUTH_TYPE_LOCAL);
  if (!(count < GroupLimit(conf))) {
    error_code_ = kGroupLimit;
    Exit();
    return;
  }
  if (!ExLock()) {
    Exit();
    return;
  }

  GroupRecord* raw = nullptr;
  const char* no_members[] = {nullptr};
  if (KOVAGroupAlloc(&raw, name.c_str(), KOVA_GID_ANY, no_members) != 0) {
    made.reset(raw);  // a failing allocator leaves null, but never leak
    error_code_ = kGroupNameInUse;
    Exit();
    return;
  }
  made.reset(raw);

  if (KOVALocalAccountGroupSet(nullptr, made.get()) < 0) {
    KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "Failed to create group'%s' [0x%04X %s:%d]", name.c_str(),
             KLIB_ERR_ARGS);
    error_code_ = TranslateError();
    Exit();
    return;
  }
  if (KOVALocalAccountGroupDescSet(name.c_str(), description.c_str()) < 0) {
    KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "Failed to set description for group '%s' [0x%04X %s:%d]",
             name.c_str(), KLIB_ERR_ARGS);
    error_code_ = TranslateError();
    Exit();
    return;
  }
  KOVALogSet1(2, 1, kEventGroupCreated, name.c_str(), "", "", "");
  KOVAServiceTypeReload(kReloadServiceType);

  // Read back into a fresh pointer: the built record stays with `made`, so it
  // is released once whatever the lookup does with the pointer it is given.
  raw = nullptr;
  if (KOVAGroupGet(name.c_str(), &raw) < 0) {
    stored.reset(raw);
    KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "Failed to load '%s'", name.c_str());
    error_code_ = TranslateError();
    Exit();
    return;
  }
  stored.reset(raw);
  result_["name"] = Json::Value(stored->name != nullptr ? stored->name : "");
  result_["gid"] = Json::Value(static_cast<Json::UInt>(stored->gid));
  error_code_ = kGroupOk;
  Exit();
}
