/*
 * Turns one web request into a read or a change of the domain's two extra administrator lists, one
 * for users and one for groups. Adding and deleting check the category and the request's list,
 * take the group lock, read the stored lists, edit them in memory and write both back at once.
 * Replacing skips the read and fills two empty lists instead. A step that yields a code other than
 * 3200 ends the request before the write, so the stored lists stay as they were. Lists and lock
 * belong to local owners, which release them on each return.
 */
#include "ExtraAdmin.h"

#include "ErrorCodes.h"
#include "Events.h"
#include "LockFileHolder.h"
#include "Log.h"
#include "NameKind.h"
#include "Paths.h"
#include "SzListOwner.h"
#include "kova/klib_error.h"
#include "kova/klib_file.h"
#include "kova/ldap.h"
#include "kova/wins.h"

namespace {

// Users and groups together.
constexpr Json::ArrayIndex kMaxAdmins = KOVA_WINS_ADMIN_LIST_MAX;
constexpr int kListRoom = 1024;
// Counts the terminator, so at most 492 bytes of a real name reach the answer.
constexpr int kRealNameSize = 493;

// The member's name, or false when it cannot be passed on as one C string.
bool MemberName(const Json::Value& object, std::string* name) {
  *name = object["name"].asString();
  // A JSON string may hold a NUL, and c_str() would end there: "staff", NUL, "x" would be stored
  // as "staff", a name the caller did not send.
  return name->find('\0') == std::string::npos;
}

// The comparison is exact, so "User" counts as a group.
bool IsUser(const Json::Value& object) { return object["type"].asString() == "user"; }

// Takes the group lock that serialises changes of the list into *lock:
// 3200, else 3202.
int LockForChange(LockFileHolder* lock) {
  // Non-zero means the lock is held, zero that it could not be taken.
  if (ServerFormHandler::LockFile(kGroupLockPath, false, lock->slot()) != 0) return kGroupOk;
  KOVA_LOG(LOG_ERR, KOVA_SRC_EXTRA_ADMIN, "LockFile(%s) failed [0x%04X %s:%d]", kGroupLockPath,
           KLIB_ERR_ARGS);
  return kGroupLockFailed;
}

// Whether the domain directory is being rebuilt.
bool DomainUpdating() {
  // One sign is enough: the marker file exists, or a job's pid file yields a number of zero or
  // more.
  if (KLIBCFileExist(kDomainUpdatingFile) != 0) return true;
  for (const char* job : kDomainJobFiles) {
    if (KLIBCReadPidFile(job) >= 0) return true;
  }
  return false;
}

Json::Value MemberObject(const char* name, const char* type) {
  Json::Value member(Json::objectValue);
  member["name"] = name;
  member["type"] = type;
  return member;
}

}  // namespace

ExtraAdminHandler::ExtraAdminHandler(KOVA::APIRequest* request, KOVA::APIResponse* response)
    : request_(request), response_(response) {}

ExtraAdminHandler::~ExtraAdminHandler() = default;

void ExtraAdminHandler::Answer(int code, const Json::Value& data) {
  if (code == kGroupOk) {
    response_->SetSuccess(data);
  } else {
    response_->SetError(code, Json::Value());
  }
}

int ExtraAdminHandler::CheckCategory() {
  std::string text;
  if (request_->HasParam("category")) {
    Json::Value value = request_->GetParam("category", Json::Value());
    // A missing or non-string category leaves the text empty, which matches neither name and ends
    // in 3201.
    if (value.isString()) text = value.asString();
  }
  if (text == "ldap") {
    // Set before the readiness checks, so category() tells what was asked for even when the answer
    // is 3214 or 3203; after a bad category it stays empty.
    category_ = text;
    if (KOVALDAPIsBinded() == 0) return kGroupLdapNotBound;
    if (KLIBCFileExist(kLdapGroupFile) == 0) return kGroupNotReady;
    return kGroupOk;
  }
  if (text == "domain") {
    category_ = text;
    if (KOVAWinsIsJoined() == 0) return kGroupDomainNotJoined;
    if (DomainUpdating()) return kGroupNotReady;
    return kGroupOk;
  }
  KOVA_LOG(LOG_DEBUG, KOVA_SRC_EXTRA_ADMIN, "Bad parameter (type='%s')", text.c_str());
  return kGroupBadParam;
}

int ExtraAdminHandler::CheckMemberObj(const Json::Value& object) {
  // isMember throws on anything but an object or null.
  if (!object.isObject()) return -1;
  if (!object.isMember("type") || !object["type"].isString()) return -1;
  if (!object.isMember("name") || !object["name"].isString()) return -1;
  return 0;
}

int ExtraAdminHandler::AddMemberObjToList(const Json::Value& object, KLIBSZLIST** users,
                                          KLIBSZLIST** groups, AUTH_TYPE kinds) {
  if (CheckMemberObj(object) != 0) return -1;
  if (users == nullptr || *users == nullptr || groups == nullptr || *groups == nullptr) return -1;
  std::string name;
  if (!MemberName(object, &name)) return -1;
  // The kind is tested as a bit mask. This comes before the duplicate test, so a name of the wrong
  // kind is refused even if the list already holds it.
  if ((NameKind(name) & kinds) == 0) return -1;
  KLIBSZLIST** list = IsUser(object) ? users : groups;
  // A duplicate counts as success and keeps the stored spelling: adding "corp\ann" to a list with
  // "CORP\Ann" changes nothing. Only the list for the member's type is searched.
  if (KLIBCSzListCaseFind(*list, name.c_str()) >= 0) return 0;
  return KLIBCSzListPush(list, name.c_str()) < 0 ? -1 : 0;
}

int ExtraAdminHandler::DeleteMemberObjFromList(const Json::Value& object, KLIBSZLIST** users,
                                               KLIBSZLIST** groups) {
  if (CheckMemberObj(object) != 0) return -1;
  if (users == nullptr || *users == nullptr || groups == nullptr || *groups == nullptr) return -1;
  std::string name;
  if (!MemberName(object, &name)) return -1;
  // No kind test here, unlike when adding: a stored name can be removed whatever its kind.
  KLIBSZLIST* list = IsUser(object) ? *users : *groups;
  int index = KLIBCSzListCaseFind(list, name.c_str());
  if (index < 0) return 0;
  return KLIBCSzListRemove(list, index) != 0 ? -1 : 0;
}

int ExtraAdminHandler::ReadList(Json::Value* list) {
  // Without the parameter *list stays as the caller passed it, a null value here, which is no
  // array and gives 3201. An empty array is accepted.
  if (request_->HasParam("list")) *list = request_->GetParam("list", false);
  return list->isArray() ? kGroupOk : kGroupBadParam;
}

int ExtraAdminHandler::MakeLists(const SzListOwner& users, const SzListOwner& groups) {
  return users.made() && groups.made() ? kGroupOk : kGroupNotDone;
}

int ExtraAdminHandler::ReadLists(KLIBSZLIST** users, KLIBSZLIST** groups) {
  // The library takes the groups first, this class the users. Both have the same type, so the
  // compiler would not notice a swap.
  if (KOVAGroupDomainAdminListGet(groups, users) >= 0) return kGroupOk;
  KOVA_LOG(LOG_ERR, KOVA_SRC_EXTRA_ADMIN, "KOVAGroupDomainAdminListGet failed [0x%04X %s:%d]",
           KLIB_ERR_ARGS);
  return kGroupNotDone;
}

int ExtraAdminHandler::WriteLists(KLIBSZLIST* users, KLIBSZLIST* groups) {
  if (KOVAWinsDomainSetAdminList(groups, users) < 0) {
    KOVA_LOG(LOG_ERR, KOVA_SRC_EXTRA_ADMIN, "KOVAWinsDomainSetAdminList failed [0x%04X %s:%d]",
             KLIB_ERR_ARGS);
    // Another machine's additions, merged with ours, would pass the limit.
    return KLIBCErrGet() == KLIB_ERR_LIMIT ? kGroupTooManyAdmins : kGroupNotDone;
  }
  // Only a stored change asks for the reload; after a failed write the services have nothing new
  // to read.
  ReloadAccounts();
  return kGroupOk;
}

int ExtraAdminHandler::OpenStoredLists(SzListOwner& users, SzListOwner& groups,
                                       LockFileHolder* lock) {
  // Tested before the lock, so a request that cannot go on does not take it.
  if (MakeLists(users, groups) != kGroupOk || category_ != "domain") return kGroupNotDone;
  // Held from the read to the write, so a concurrent change is not undone.
  if (int code = LockForChange(lock); code != kGroupOk) return code;
  return ReadLists(users.slot(), groups.slot());
}

void ExtraAdminHandler::Get() {
  Json::Value data;
  const int code = ReadAdmins(&data);
  Answer(code, data);
}

// The inner call has returned, and its lock and lists are released, before Answer runs.
void ExtraAdminHandler::Set() { Answer(ReplaceAdmins(), Json::Value()); }
void ExtraAdminHandler::Add() { Answer(AddAdmins(), Json::Value()); }
void ExtraAdminHandler::Delete() { Answer(DeleteAdmins(), Json::Value()); }

int ExtraAdminHandler::ReadAdmins(Json::Value* data) {
  if (int code = CheckCategory(); code != kGroupOk) return code;
  SzListOwner users(kListRoom);
  SzListOwner groups(kListRoom);
  if (MakeLists(users, groups) != kGroupOk || category_ != "domain") return kGroupNotDone;
  if (int code = ReadLists(users.slot(), groups.slot()); code != kGroupOk) return code;
  Json::Value list(Json::arrayValue);
  char real_name[kRealNameSize] = {};
  for (int i = 0; i < users.count(); ++i) {
    const char* name = KLIBCSzListGet(users.get(), i);
    if (name == nullptr) continue;
    // A user whose real name cannot be found is logged and left out, and the rest are still
    // listed. The total counts what is listed: three stored users, one of them failing, and two
    // groups give 4.
    if (KLIBUserRealNameGet(name, real_name, kRealNameSize) < 0) {
      KOVA_LOG(LOG_ERR, KOVA_SRC_EXTRA_ADMIN, "Failed to get real name of '%s' [0x%04X %s:%d]",
               name, KLIB_ERR_ARGS);
      continue;
    }
    real_name[kRealNameSize - 1] = '\0';
    list.append(MemberObject(real_name, "user"));
  }
  // Groups follow the users and appear under their stored name, with no lookup.
  for (int i = 0; i < groups.count(); ++i) {
    const char* name = KLIBCSzListGet(groups.get(), i);
    if (name != nullptr) list.append(MemberObject(name, "group"));
  }
  (*data)["total"] = static_cast<int>(list.size());
  (*data)["list"] = list;
  return kGroupOk;
}

int ExtraAdminHandler::ReplaceAdmins() {
  if (int code = CheckCategory(); code != kGroupOk) return code;
  Json::Value list;
  if (int code = ReadList(&list); code != kGroupOk) return code;
  // Counts the entries as sent, before duplicates fall together: eleven entries that name one user
  // are still refused. An empty list passes and, unlike in the add and delete requests, goes on to
  // the write, which clears both stored lists.
  if (list.size() > kMaxAdmins) return kGroupTooManyAdmins;
  LockFileHolder lock;
  if (int code = LockForChange(&lock); code != kGroupOk) return code;
  SzListOwner users(kListRoom);
  SzListOwner groups(kListRoom);
  if (int code = MakeLists(users, groups); code != kGroupOk) return code;
  const AUTH_TYPE kinds = category_ == "domain" ? AUTH_TYPE_DOMAIN : AUTH_TYPE_LDAP;
  for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
    if (AddMemberObjToList(list[i], users.slot(), groups.slot(), kinds) < 0) {
      // A refused member fails the whole request: storing the rest would
      // silently drop what the caller asked for.
      KOVA_LOG(LOG_ERR, KOVA_SRC_EXTRA_ADMIN, "AddMemberObjToList failed");
      return kGroupBadParam;
    }
  }
  if (category_ != "domain") return kGroupNotDone;
  // These lists were not filled from the store, so the write replaces the stored ones whole
  // instead of merging.
  return WriteLists(users.get(), groups.get());
}

int ExtraAdminHandler::AddAdmins() {
  if (int code = CheckCategory(); code != kGroupOk) return code;
  Json::Value list;
  if (int code = ReadList(&list); code != kGroupOk) return code;
  // Nothing to add is a success without lock, write or reload.
  if (list.empty()) return kGroupOk;
  if (list.size() > kMaxAdmins) return kGroupTooManyAdmins;
  SzListOwner users(kListRoom);
  SzListOwner groups(kListRoom);
  LockFileHolder lock;
  if (int code = OpenStoredLists(users, groups, &lock); code != kGroupOk) return code;
  for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
    if (AddMemberObjToList(list[i], users.slot(), groups.slot(), AUTH_TYPE_DOMAIN) < 0) {
      KOVA_LOG(LOG_ERR, KOVA_SRC_EXTRA_ADMIN, "AddMemberObjToList failed");
      return kGroupBadParam;
    }
  }
  // Counted after the merge, as names already stored take no new place. With eight stored and four
  // sent, one of them known, 8 + 3 = 11 is refused; with two known, 10 passes.
  if (static_cast<Json::ArrayIndex>(users.count() + groups.count()) > kMaxAdmins) {
    return kGroupTooManyAdmins;
  }
  return WriteLists(users.get(), groups.get());
}

int ExtraAdminHandler::DeleteAdmins() {
  if (int code = CheckCategory(); code != kGroupOk) return code;
  Json::Value list;
  if (int code = ReadList(&list); code != kGroupOk) return code;
  if (list.empty()) return kGroupOk;
  SzListOwner users(kListRoom);
  SzListOwner groups(kListRoom);
  LockFileHolder lock;
  if (int code = OpenStoredLists(users, groups, &lock); code != kGroupOk) return code;
  for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
    // A malformed entry is only logged and the others are still removed, whereas adding fails the
    // whole request.
    if (DeleteMemberObjFromList(list[i], users.slot(), groups.slot()) < 0) {
      KOVA_LOG(LOG_ERR, KOVA_SRC_EXTRA_ADMIN, "DeleteMemberObjFromList failed");
    }
  }
  // Runs even when no name matched, so the reload is then asked for as well.
  return WriteLists(users.get(), groups.get());
}
