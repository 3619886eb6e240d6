// "KOVA.Core.Group" "delete": local groups by name and by number, in one
// library call; survivors come back in "errors".
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Entries.h"
#include "Group.h"
#include "Log.h"
#include "Owned.h"
#include "ParamChecker.h"
#include "ParamRead.h"
#include "kova/account.h"
#include "kova/service.h"

namespace {

constexpr uint32_t kEventGroupDeleted = 0x11800600;
constexpr int kReloadServiceType = 8;

// One entry of the delete list, judged before the library call.
struct DeleteEntry {
  std::string name;
  bool existed = false;
};

}  // namespace

void GroupDelete_v1(KOVA::APIRequest* request, KOVA::APIResponse* response) {
  ParamChecker checker(request, response);
  ValidatorPtr string_validator = std::make_shared<StringValidator>();
  ValidatorPtr string_array_validator = std::make_shared<ArrayValidator<StringValidator>>();
  ValidatorPtr uint_validator = std::make_shared<UIntValidator>();
  ValidatorPtr uint_array_validator = std::make_shared<ArrayValidator<UIntValidator>>();
  bool ok = checker.Check("name", string_validator, true) ||
            checker.Check("name", string_array_validator, true);
  ok = ok && (checker.Check("gid", uint_validator, true) ||
              checker.Check("gid", uint_array_validator, true));
  if (!ok) {
    checker.ReportError(kGroupBadParam);
    return;
  }
  GroupHandler handler(request, response);
  handler.Delete();
}

void GroupHandler::Delete() {
  Json::Value names(Json::arrayValue);
  Json::Value gids(Json::arrayValue);
  GetParamAsArray(request_, "name", names);
  GetParamAsArray(request_, "gid", gids);

  const size_t capacity = static_cast<size_t>(names.size()) + gids.size();
  if (capacity == 0) {
    KOVA_LOG(LOG_DEBUG, KOVA_SRC_GROUP, "Nothing to be done");
    error_code_ = kGroupOk;
    Exit();
    return;
  }
  // Sized once, before any element is looked at; the library reads `count`
  // pointers of it.
  std::unique_ptr<const char*, MallocFree> list(
      static_cast<const char**>(std::calloc(capacity, sizeof(const char*))));
  if (!list) {
    KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "calloc failed (%m)");
    Exit();
    return;
  }
  if (!ExLock()) {
    Exit();
    return;
  }

  std::vector<DeleteEntry> entries;
  entries.reserve(capacity);
  for (Json::ArrayIndex i = 0; i < names.size(); ++i) {
    std::string name = ValueText(names[i]);
    if (name.empty()) {
      KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "Bad name[%d], skip it.", static_cast<int>(i));
      continue;
    }
    entries.push_back(DeleteEntry{std::move(name), false});
  }
  for (Json::ArrayIndex i = 0; i < gids.size(); ++i) {
    const uint32_t gid = ValueUInt(gids[i]);
    Json::Value info;
    if (!FillGroupInfoByGid(gid, info)) {
      KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "Failed to fetch gid=%u [0x%04X %s:%d]", gid,
               KLIB_ERR_ARGS);
      continue;
    }
    entries.push_back(DeleteEntry{ValueText(info["name"]), false});
  }

  // Judged before the call, under the lock: a name that was never a group
  // must not be reported (or logged) as deleted afterwards.
  for (DeleteEntry& entry : entries) entry.existed = IsGroupExist(entry.name);

  // `entries` no longer grows, so the texts stay where they are.
  const int count = static_cast<int>(entries.size());
  for (int i = 0; i < count; ++i) list.get()[i] = entries[i].name.c_str();
  if (KOVALocalAccountGroupDelete(list.get(), count) < 0) {
    KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "Failed to delete %d groups [0x%04X %s:%d]", count,
             KLIB_ERR_ARGS);
    error_code_ = TranslateError();
    Exit();
    return;
  }

  bool deleted = false;
  for (const DeleteEntry& entry : entries) {
    if (!entry.existed) continue;
    if (!IsGroupExist(entry.name)) {
      KOVALogSet1(2, 1, kEventGroupDeleted, entry.name.c_str(), "", "", "");
      deleted = true;
    } else {
      Json::Value error(Json::objectValue);
      error["name"] = Json::Value(entry.name);
      error["code"] = Json::Value(static_cast<int>(kGroupNotDone));
      result_["errors"].append(error);
    }
  }
  if (deleted) KOVAServiceTypeReload(kReloadServiceType);
  error_code_ = kGroupOk;
  Exit();
}
