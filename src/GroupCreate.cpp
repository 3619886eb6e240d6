// "KOVA.Core.Group" "create": one new local group with its description.
#include <cstdlib>
#include <string>

#include "Events.h"
#include "Group.h"
#include "Log.h"
#include "ParamRead.h"
#include "kova/account.h"
#include "kova/service.h"

namespace {

// "maxgroups" reads like strtol in base 10: a text that does not start with a
// number gives 0, so a broken setting refuses creation instead of lifting it.
long GroupLimit(KovaConf& conf) {
  std::string text = conf.Def("maxgroups", "128");
  return std::strtol(text.c_str(), nullptr, 10);
}

// A new record for `name` with no members, or null.
GroupRecordPtr NewGroup(const std::string& name) {
  GroupRecord* raw = nullptr;
  const char* no_members[] = {nullptr};
  const int rc = KOVAGroupAlloc(&raw, name.c_str(), KOVA_GID_ANY, no_members);
  GroupRecordPtr made(raw);  // a failing allocator leaves null, but never leak
  if (rc != 0) made.reset();
  return made;
}

}  // namespace

void GroupHandler::Create() { Answer(CreateGroup()); }

int GroupHandler::CreateGroup() {
  const std::string name = ParamText(request_, "name");
  const std::string description = ParamText(request_, "description");

  if (name.empty()) return kGroupBadParam;
  KovaConf conf;
  if (!(KOVAGroupTotalNum(AUTH_TYPE_LOCAL) < GroupLimit(conf))) return kGroupLimit;
  if (!ExLock()) return kGroupLockFailed;

  GroupRecordPtr made = NewGroup(name);
  if (!made) return kGroupNameInUse;
  if (KOVALocalAccountGroupSet(nullptr, made.get()) < 0) {
    KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "Failed to create group'%s' [0x%04X %s:%d]", name.c_str(),
             KLIB_ERR_ARGS);
    return TranslateError();
  }
  if (KOVALocalAccountGroupDescSet(name.c_str(), description.c_str()) < 0) {
    KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "Failed to set description for group '%s' [0x%04X %s:%d]",
             name.c_str(), KLIB_ERR_ARGS);
    return TranslateError();
  }
  LogEvent(kEventGroupCreated, name.c_str());
  ReloadAccounts();

  // Read back into its own owner: the built record stays with `made`.
  GroupRecordPtr stored = GetGroup(name);
  if (!stored) {
    KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "Failed to load '%s'", name.c_str());
    return TranslateError();
  }
  result_["name"] = Json::Value(stored->name != nullptr ? stored->name : "");
  result_["gid"] = Json::Value(static_cast<Json::UInt>(stored->gid));
  return kGroupOk;
}
