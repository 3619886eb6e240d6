// The frame every GroupHandler request method shares: construction, the
// locks, the one answer, error translation, the caseless member name set and
// the lookups several methods need.
#include "Group.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "Log.h"
#include "Owned.h"
#include "ParamRead.h"
#include "kova/klib_error.h"
#include "kova/klib_string.h"

namespace {

bool IsLocalName(const char* name) {
  return std::strchr(name, '\\') == nullptr && std::strchr(name, '@') == nullptr;
}

}  // namespace

GroupHandler::GroupHandler(KOVA::APIRequest* request, KOVA::APIResponse* response)
    : ServerFormHandler("/tmp/grouplock"), request_(request), response_(response) {}

// The base releases the group lock after the result is gone.
GroupHandler::~GroupHandler() = default;

void GroupHandler::HandleLoadAction() {}
void GroupHandler::HandleApplyAction() {}

bool GroupHandler::ExLock() {
  if (ServerFormHandler::ExLock()) return true;
  KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "ExLock failed [0x%04X %s:%d]", KLIB_ERR_ARGS);
  error_code_ = kGroupLockFailed;
  return false;
}

bool GroupHandler::ShLock() {
  if (ServerFormHandler::ShLock()) return true;
  KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "ShLock failed [0x%04X %s:%d]", KLIB_ERR_ARGS);
  error_code_ = kGroupLockFailed;
  return false;
}

// A failure never carries the result, whatever the method had put in it.
void GroupHandler::Exit() {
  if (error_code_ == kGroupOk) {
    response_->SetSuccess(result_);
  } else {
    response_->SetError(error_code_, Json::Value());
  }
}

int GroupHandler::TranslateError() const {
  switch (KLIBCErrGet()) {
    case KLIB_ERR_STORE:
      return kGroupStoreError;
    case KLIB_ERR_LOCK:
      return kGroupLockFailed;
    case KLIB_ERR_BAD_NAME:
      return kGroupBadName;
    case KLIB_ERR_EXISTS:
      return kGroupNameInUse;
    case KLIB_ERR_NOT_FOUND:
      return kGroupNotFound;
    case KLIB_ERR_LIMIT:
      return kGroupLimit;
    case KLIB_ERR_RESERVED:
      return kGroupReservedName;
    default:
      return kGroupUnknown;
  }
}

int GroupHandler::LockFile(const char* path, bool flag, int* fd) {
  if (path == nullptr || fd == nullptr) {
    KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "Bad parameter");
    return 0;
  }
  int held = ServerFormHandler::LockFile(path, flag, fd);
  if (held != 0) return held;
  KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "LockFile(%s) failed [0x%04X %s:%d]", path, KLIB_ERR_ARGS);
  error_code_ = kGroupLockFailed;
  return 0;
}

bool GroupHandler::IsUserExist(const std::string& name) {
  UserRecord* raw = nullptr;
  int rc = KOVAUserGet(name.c_str(), &raw);
  UserRecordPtr user(raw);
  return rc >= 0;
}

bool GroupHandler::IsGroupExist(const std::string& name) {
  GroupRecord* raw = nullptr;
  int rc = KOVAGroupGet(name.c_str(), &raw);
  GroupRecordPtr group(raw);
  return rc >= 0;
}

bool GroupHandler::CaselessLess::operator()(const std::string& a, const std::string& b) const {
  return KLIBCUnicodeUTF8StrCaseCmp(a.c_str(), b.c_str()) < 0;
}

GroupHandler::MemberSet GroupHandler::GenGroupMemberSet(const char* const* list) {
  MemberSet set;
  if (list == nullptr) return set;
  for (const char* const* p = list; *p != nullptr; ++p) set.insert(*p);
  return set;
}

// Layout: n+1 pointers (the last null), then the n names with their NULs,
// in set order; pointer i points at name i. One free() releases it all.
char** GroupHandler::GenGroupMemberArray(const MemberSet& set) {
  const size_t n = set.size();
  size_t bytes = (n + 1) * sizeof(char*);
  for (const std::string& name : set) bytes += name.size() + 1;
  char** block = static_cast<char**>(std::malloc(bytes));
  if (block == nullptr) {
    KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "out of memory. %m");
    return nullptr;
  }
  char* write = reinterpret_cast<char*>(block + n + 1);
  size_t i = 0;
  for (const std::string& name : set) {
    block[i++] = write;
    std::memcpy(write, name.c_str(), name.size() + 1);
    write += name.size() + 1;
  }
  block[n] = nullptr;
  return block;
}

bool GroupHandler::IsMember(const MemberSet& set, const std::string& name) {
  return set.find(name) != set.end();
}

GroupRecord* GroupHandler::FetchTargetGroup(const std::string& param) {
  std::string name = ParamText(request_, param, "");
  // A null or absent "gid" reads as 0.
  const uint32_t gid = ValueUInt(request_->GetParam("gid", Json::Value()), 0);
  if (name.empty()) {
    // Without this a request naming no group at all would act on gid 0,
    // the administrators group.
    if (!request_->HasParam("gid")) {
      KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "No target group given");
      error_code_ = kGroupBadParam;
      return nullptr;
    }
    Json::Value info;
    if (!FillGroupInfoByGid(gid, info)) {
      KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "Failed to fetch gid=%u [0x%04X %s:%d]", gid,
               KLIB_ERR_ARGS);
      error_code_ = TranslateError();
      return nullptr;
    }
    name = ValueText(info["name"], "");
  }
  GroupRecord* raw = nullptr;
  int rc = KOVAGroupGet(name.c_str(), &raw);
  GroupRecordPtr group(raw);
  if (rc < 0) {
    KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "Failed to load '%s'", name.c_str());
    error_code_ = TranslateError();
    return nullptr;
  }
  return group.release();
}

void GetParamAsArray(KOVA::APIRequest* request, const std::string& name, Json::Value& target) {
  if (!request->HasParam(name)) return;
  Json::Value value = request->GetParam(name, Json::Value());
  if (value.isArray()) {
    target = value;
    return;
  }
  // Assigning a fresh array (not clear()) cannot throw whatever `target` held.
  target = Json::Value(Json::arrayValue);
  target.append(value);
}

bool FillGroupInfoByGid(uint32_t gid, Json::Value& target) {
  GroupRecord* raw = nullptr;
  int rc = KOVAGroupGetByGID(gid, &raw);
  GroupRecordPtr group(raw);
  if (rc < 0 || !group) return false;

  MallocText desc;
  const char* name = group->name != nullptr ? group->name : "";
  if (group->name != nullptr && IsLocalName(group->name)) {
    char* text = nullptr;
    int len = 0;
    rc = KOVAGroupDescGet(group->name, &text, &len);
    desc.reset(text);
    if (rc < 0) return false;
  }
  // Members are written one by one only into an object.
  if (!target.isObject()) target = Json::Value(Json::objectValue);
  target["name"] = Json::Value(name);
  target["gid"] = Json::Value(static_cast<Json::UInt>(group->gid));
  target["description"] = Json::Value(desc ? desc.get() : "");
  return true;
}
