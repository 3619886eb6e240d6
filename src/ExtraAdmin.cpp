#include "ExtraAdmin.h"

#include "Entries.h"
#include "Log.h"
#include "SzListOwner.h"
#include "kova/klib_error.h"
#include "kova/klib_file.h"
#include "kova/ldap.h"
#include "kova/service.h"
#include "kova/wins.h"

namespace {

constexpr int kOk = 3200;
constexpr int kBadParam = 3201;
constexpr int kLockFailed = 3202;
constexpr int kNotReady = 3203;
constexpr int kNotDone = 3212;
constexpr int kLdapNotBound = 3214;
constexpr int kDomainNotJoined = 3215;
constexpr int kTooMany = 3217;

// Users and groups together.
constexpr Json::ArrayIndex kMaxAdmins = 10;
constexpr int kListRoom = 1024;
constexpr int kRealNameSize = 493;
constexpr int kReloadType = 8;

constexpr const char* kGroupLock = "/tmp/grouplock";
constexpr const char* kLdapGroupFile = "/usr/kova/etc/private/ldap_group";
constexpr const char* kDomainUpdating = "/tmp/domain_updating";
// Jobs that rebuild the domain directory; a live one means it is updating.
constexpr const char* kDomainJobFiles[] = {"/tmp/domain_list.pid", "/tmp/domain_user.pid",
                                           "/tmp/domain_group.pid"};

// The group lock held from a change's read to its write. UnlockFile accepts
// -1, so a lock never taken needs no special case.
class ChangeLock {
 public:
  ChangeLock() = default;
  ~ChangeLock() { ServerFormHandler::UnlockFile(fd_); }
  ChangeLock(const ChangeLock&) = delete;
  ChangeLock& operator=(const ChangeLock&) = delete;
  int* fd() { return &fd_; }

 private:
  int fd_ = -1;
};

// The kind a name's text tells: backslash domain, else at sign LDAP, else local.
AUTH_TYPE NameKind(const std::string& name) {
  if (name.find('\\') != std::string::npos) return AUTH_TYPE_DOMAIN;
  if (name.find('@') != std::string::npos) return AUTH_TYPE_LDAP;
  return AUTH_TYPE_LOCAL;
}

// The member's name, or false when it cannot be passed on as one C string.
bool MemberName(const Json::Value& object, std::string* name) {
  *name = object["name"].asString();
  return name->find('\0') == std::string::npos;
}

bool IsUser(const Json::Value& object) { return object["type"].asString() == "user"; }

}  // namespace

ExtraAdminHandler::ExtraAdminHandler(KOVA::APIRequest* request, KOVA::APIResponse* response)
    : request_(request), response_(response) {}

ExtraAdminHandler::~ExtraAdminHandler() = default;

void ExtraAdminHandler::SetError(int code) {
  if (error_code_ == kOk) error_code_ = code;
}

void ExtraAdminHandler::ReportError() { response_->SetError(error_code_, Json::Value()); }

void ExtraAdminHandler::Answer(const Json::Value& data) {
  if (error_code_ == kOk) {
    response_->SetSuccess(data);
  } else {
    ReportError();
  }
}

int ExtraAdminHandler::CheckCategory() {
  std::string text;
  if (request_->HasParam("category")) {
    Json::Value value = request_->GetParam("category", Json::Value());
    if (value.isString()) text = value.asString();
  }
  if (text == "ldap") {
    category_ = text;
    if (KOVALDAPIsBinded() == 0) {
      SetError(kLdapNotBound);
      return -1;
    }
    if (KLIBCFileExist(kLdapGroupFile) == 0) {
      SetError(kNotReady);
      return -1;
    }
    return 0;
  }
  if (text == "domain") {
    category_ = text;
    if (KOVAWinsIsJoined() == 0) {
      SetError(kDomainNotJoined);
      return -1;
    }
    bool updating = KLIBCFileExist(kDomainUpdating) != 0;
    for (const char* job : kDomainJobFiles) {
      if (updating) break;
      updating = KLIBCReadPidFile(job) >= 0;
    }
    if (updating) {
      SetError(kNotReady);
      return -1;
    }
    return 0;
  }
  KOVA_LOG(LOG_DEBUG, KOVA_SRC_EXTRA_ADMIN, "Bad parameter (type='%s')", text.c_str());
  SetError(kBadParam);
  return -1;
}

int ExtraAdminHandler::CheckMemberObj(Json::Value& object) {
  // isMember throws on anything but an object or null.
  if (!object.isObject()) return -1;
  const Json::Value& member = object;
  if (!member.isMember("type") || !member["type"].isString()) return -1;
  if (!member.isMember("name") || !member["name"].isString()) return -1;
  return 0;
}

int ExtraAdminHandler::AddMemberObjToList(Json::Value& object, KLIBSZLIST** users,
                                          KLIBSZLIST** groups, AUTH_TYPE kinds) {
  if (CheckMemberObj(object) != 0) return -1;
  if (users == nullptr || *users == nullptr || groups == nullptr || *groups == nullptr) return -1;
  const Json::Value& member = object;
  std::string name;
  if (!MemberName(member, &name)) return -1;
  if ((NameKind(name) & kinds) == 0) return -1;
  KLIBSZLIST** list = IsUser(member) ? users : groups;
  if (KLIBCSzListCaseFind(*list, name.c_str()) >= 0) return 0;
  return KLIBCSzListPush(list, name.c_str()) < 0 ? -1 : 0;
}

int ExtraAdminHandler::DeleteMemberObjFromList(Json::Value& object, KLIBSZLIST** users,
                                               KLIBSZLIST** groups) {
  if (CheckMemberObj(object) != 0) return -1;
  if (users == nullptr || *users == nullptr || groups == nullptr || *groups == nullptr) return -1;
  const Json::Value& member = object;
  std::string name;
  if (!MemberName(member, &name)) return -1;
  KLIBSZLIST* list = IsUser(member) ? *users : *groups;
  int index = KLIBCSzListCaseFind(list, name.c_str());
  if (index < 0) return 0;
  return KLIBCSzListRemove(list, index) != 0 ? -1 : 0;
}

int ExtraAdminHandler::ReadList(Json::Value* list) {
  if (request_->HasParam("list")) *list = request_->GetParam("list", false);
  if (!list->isArray()) {
    SetError(kBadParam);
    return -1;
  }
  return 0;
}

bool ExtraAdminHandler::LockForChange(int* fd) {
  if (ServerFormHandler::LockFile(kGroupLock, false, fd) != 0) return true;
  KOVA_LOG(LOG_ERR, KOVA_SRC_EXTRA_ADMIN, "LockFile(%s) failed [0x%04X %s:%d]", kGroupLock,
           KLIB_ERR_ARGS);
  SetError(kLockFailed);
  return false;
}

bool ExtraAdminHandler::ReadLists(KLIBSZLIST** users, KLIBSZLIST** groups) {
  if (KOVAGroupDomainAdminListGet(groups, users) < 0) {
    KOVA_LOG(LOG_ERR, KOVA_SRC_EXTRA_ADMIN, "KOVAGroupDomainAdminListGet failed [0x%04X %s:%d]",
             KLIB_ERR_ARGS);
    SetError(kNotDone);
    return false;
  }
  return true;
}

void ExtraAdminHandler::WriteLists(KLIBSZLIST* users, KLIBSZLIST* groups) {
  if (KOVAWinsDomainSetAdminList(groups, users) < 0) {
    KOVA_LOG(LOG_ERR, KOVA_SRC_EXTRA_ADMIN, "KOVAWinsDomainSetAdminList failed [0x%04X %s:%d]",
             KLIB_ERR_ARGS);
    SetError(kNotDone);
    return;
  }
  KOVAServiceTypeReload(kReloadType);
}

void ExtraAdminHandler::Get() {
  Json::Value result;
  // The lists live inside the lambda: released on every way out, before the answer.
  [&] {
    Json::Value list(Json::arrayValue);
    char real_name[kRealNameSize] = {};
    if (CheckCategory() < 0) return;
    SzListOwner users(kListRoom);
    SzListOwner groups(kListRoom);
    if (!users.made() || !groups.made() || category_ != "domain") {
      SetError(kNotDone);
      return;
    }
    if (!ReadLists(users.slot(), groups.slot())) return;
    int total = 0;
    for (int i = 0; i < users.count(); ++i) {
      const char* name = KLIBCSzListGet(users.get(), i);
      if (name == nullptr) continue;
      if (KLIBUserRealNameGet(name, real_name, kRealNameSize) < 0) {
        KOVA_LOG(LOG_ERR, KOVA_SRC_EXTRA_ADMIN, "Failed to get real name of '%s' [0x%04X %s:%d]",
                 name, KLIB_ERR_ARGS);
        continue;
      }
      real_name[kRealNameSize - 1] = '\0';
      Json::Value member(Json::objectValue);
      member["name"] = real_name;
      member["type"] = "user";
      list.append(member);
      ++total;
    }
    for (int i = 0; i < groups.count(); ++i) {
      const char* name = KLIBCSzListGet(groups.get(), i);
      if (name == nullptr) continue;
      Json::Value member(Json::objectValue);
      member["name"] = name;
      member["type"] = "group";
      list.append(member);
      ++total;
    }
    result["list"] = list;
    result["total"] = total;
  }();
  Answer(result);
}

void ExtraAdminHandler::Set() {
  [&] {
    if (CheckCategory() < 0) return;
    Json::Value list;
    if (ReadList(&list) < 0) return;
    if (list.size() > kMaxAdmins) {
      SetError(kTooMany);
      return;
    }
    ChangeLock lock;
    if (!LockForChange(lock.fd())) return;
    SzListOwner users(kListRoom);
    SzListOwner groups(kListRoom);
    if (!users.made() || !groups.made()) {
      SetError(kNotDone);
      return;
    }
    AUTH_TYPE kinds = category_ == "domain" ? AUTH_TYPE_DOMAIN : AUTH_TYPE_LDAP;
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
      if (AddMemberObjToList(list[i], users.slot(), groups.slot(), kinds) < 0) {
        // A refused member fails the whole request: storing the rest would
        // silently drop what the caller asked for.
        KOVA_LOG(LOG_ERR, KOVA_SRC_EXTRA_ADMIN, "AddMemberObjToList failed");
        SetError(kBadParam);
        return;
      }
    }
    if (category_ != "domain") {
      SetError(kNotDone);
      return;
    }
    WriteLists(users.get(), groups.get());
  }();
  Answer(Json::Value());
}

void ExtraAdminHandler::Add() {
  [&] {
    if (CheckCategory() < 0) return;
    Json::Value list;
    if (ReadList(&list) < 0) return;
    if (list.empty()) return;
    if (list.size() > kMaxAdmins) {
      SetError(kTooMany);
      return;
    }
    SzListOwner users(kListRoom);
    SzListOwner groups(kListRoom);
    if (!users.made() || !groups.made() || category_ != "domain") {
      SetError(kNotDone);
      return;
    }
    // Held from the read to the write, so a concurrent change is not undone.
    ChangeLock lock;
    if (!LockForChange(lock.fd())) return;
    if (!ReadLists(users.slot(), groups.slot())) return;
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
      if (AddMemberObjToList(list[i], users.slot(), groups.slot(), AUTH_TYPE_DOMAIN) < 0) {
        KOVA_LOG(LOG_ERR, KOVA_SRC_EXTRA_ADMIN, "AddMemberObjToList failed");
        SetError(kBadParam);
        return;
      }
    }
    if (static_cast<Json::ArrayIndex>(users.count() + groups.count()) > kMaxAdmins) {
      SetError(kTooMany);
      return;
    }
    WriteLists(users.get(), groups.get());
  }();
  Answer(Json::Value());
}

void ExtraAdminHandler::Delete() {
  [&] {
    if (CheckCategory() < 0) return;
    Json::Value list;
    if (ReadList(&list) < 0) return;
    if (list.empty()) return;
    SzListOwner users(kListRoom);
    SzListOwner groups(kListRoom);
    if (!users.made() || !groups.made() || category_ != "domain") {
      SetError(kNotDone);
      return;
    }
    ChangeLock lock;
    if (!LockForChange(lock.fd())) return;
    if (!ReadLists(users.slot(), groups.slot())) return;
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
      if (DeleteMemberObjFromList(list[i], users.slot(), groups.slot()) < 0) {
        KOVA_LOG(LOG_ERR, KOVA_SRC_EXTRA_ADMIN, "DeleteMemberObjFromList failed");
      }
    }
    WriteLists(users.get(), groups.get());
  }();
  Answer(Json::Value());
}

namespace {

// The frame of the four entries: no parameter checker, one handler per call.
void Serve(const char* method, void (ExtraAdminHandler::*serve)(), KOVA::APIRequest* request,
           KOVA::APIResponse* response) {
  if (request == nullptr || response == nullptr) {
    KOVA_LOG(LOG_DEBUG, KOVA_SRC_EXTRA_ADMIN, "Pass NULL handler for '%s'", method);
    return;
  }
  ExtraAdminHandler handler(request, response);
  (handler.*serve)();
}

}  // namespace

void GroupExtraAdminGet_v1(KOVA::APIRequest* request, KOVA::APIResponse* response) {
  Serve("get", &ExtraAdminHandler::Get, request, response);
}

void GroupExtraAdminSet_v1(KOVA::APIRequest* request, KOVA::APIResponse* response) {
  Serve("set", &ExtraAdminHandler::Set, request, response);
}

void GroupExtraAdminAdd_v1(KOVA::APIRequest* request, KOVA::APIResponse* response) {
  Serve("add", &ExtraAdminHandler::Add, request, response);
}

void GroupExtraAdminDelete_v1(KOVA::APIRequest* request, KOVA::APIResponse* response) {
  Serve("delete", &ExtraAdminHandler::Delete, request, response);
}
