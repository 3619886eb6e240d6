// "KOVA.Core.Group" "delete": local groups by name and by number, in one
// library call; survivors come back in "errors".
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Events.h"
#include "Group.h"
#include "GroupObject.h"
#include "Log.h"
#include "ParamRead.h"
#include "kova/account.h"

namespace {

// One entry of the delete list, judged before the library call.
struct DeleteEntry {
  std::string name;
  bool existed = false;
};

// The named groups, then the groups of the numbers; names that are empty
// and numbers without a group are skipped.
std::vector<DeleteEntry> DeleteEntries(Json::Value names, const Json::Value& gids) {
  AppendGidNames(gids, names);
  std::vector<DeleteEntry> entries;
  entries.reserve(names.size());
  for (Json::ArrayIndex i = 0; i < names.size(); ++i) {
    std::string name = ValueText(names[i]);
    if (name.empty()) {
      KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "Bad name[%d], skip it.", static_cast<int>(i));
      continue;
    }
    entries.push_back(DeleteEntry{std::move(name), false});
  }
  return entries;
}

}  // namespace

void GroupHandler::Delete() {
  const NamesAndNumbers request = ReadNamesAndNumbers(request_, "gid");
  Answer(request.empty() ? NothingToDo() : DeleteGroups(request.names, request.numbers));
}

int GroupHandler::DeleteGroups(const Json::Value& names, const Json::Value& gids) {
  // Sized once, before any element is looked at; the library reads `count`
  // pointers of it.
  const size_t capacity = static_cast<size_t>(names.size()) + gids.size();
  std::unique_ptr<const char*, MallocFree> list(
      static_cast<const char**>(std::calloc(capacity, sizeof(const char*))));
  if (!list) {
    KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "calloc failed (%m)");
    return kGroupUnknown;
  }
  if (!ExLock()) return kGroupLockFailed;

  std::vector<DeleteEntry> entries = DeleteEntries(names, gids);
  // Judged before the call, under the lock: a name that was never a group
  // must not be reported (or logged) as deleted afterwards.
  for (DeleteEntry& entry : entries) entry.existed = IsGroupExist(entry.name);

  // `entries` no longer grows, so the texts stay where they are.
  const int count = static_cast<int>(entries.size());
  for (int i = 0; i < count; ++i) list.get()[i] = entries[i].name.c_str();
  if (KOVALocalAccountGroupDelete(list.get(), count) < 0) {
    KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "Failed to delete %d groups [0x%04X %s:%d]", count,
             KLIB_ERR_ARGS);
    return TranslateError();
  }

  bool deleted = false;
  for (const DeleteEntry& entry : entries) {
    if (!entry.existed) continue;
    if (!IsGroupExist(entry.name)) {
      LogEvent(kEventGroupDeleted, entry.name.c_str());
      deleted = true;
    } else {
      Json::Value error(Json::objectValue);
      error["name"] = Json::Value(entry.name);
      error["code"] = Json::Value(static_cast<int>(kGroupNotDone));
      result_["errors"].append(error);
    }
  }
  if (deleted) ReloadAccounts();
  return kGroupOk;
}
