// The frame every GroupHandler request method shares: construction, the
// locks, the one answer, the caseless member name set and the lookups several
// methods need.
#include "Group.h"

#include <cstdlib>
#include <cstring>

#include "GroupObject.h"
#include "Log.h"
#include "NameKind.h"
#include "ParamRead.h"
#include "Paths.h"
#include "kova/klib_error.h"
#include "kova/klib_string.h"

// The error code starts as 3299, so an answer sent before a step has set it is a failure and not
// an empty success.
GroupHandler::GroupHandler(KOVA::APIRequest* request, KOVA::APIResponse* response)
    : ServerFormHandler(kGroupLockPath), request_(request), response_(response) {}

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

void GroupHandler::Exit() {
  if (error_code_ == kGroupOk) {
    response_->SetSuccess(result_);
  } else {
    response_->SetError(error_code_, Json::Value());
  }
}

void GroupHandler::Answer(int code) {
  error_code_ = code;
  Exit();
}

int GroupHandler::LockFile(const char* path, bool flag, int* fd) {
  // A null argument returns 0 like a refused lock but leaves the error code alone; only the
  // refused lock sets 3202.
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

int GroupHandler::NothingToDo() {
  KOVA_LOG(LOG_DEBUG, KOVA_SRC_GROUP, "Nothing to be done");
  return kGroupOk;
}

bool GroupHandler::IsUserExist(const std::string& name) { return GetUser(name) != nullptr; }

bool GroupHandler::IsGroupExist(const std::string& name) { return GetGroup(name) != nullptr; }

bool GroupHandler::CaselessLess::operator()(const std::string& a, const std::string& b) const {
  // Names that differ only in case are neither less than the other, so a MemberSet holds them as
  // one: inserting "Ann" after "ann" keeps "ann".
  return KLIBCUnicodeUTF8StrCaseCmp(a.c_str(), b.c_str()) < 0;
}

GroupHandler::MemberSet GroupHandler::GenGroupMemberSet(const char* const* list) {
  MemberSet set;
  // A null list gives an empty set; otherwise the list must end with a null pointer, the loop's
  // only stop.
  if (list == nullptr) return set;
  for (const char* const* p = list; *p != nullptr; ++p) set.insert(*p);
  return set;
}

// Layout: n+1 pointers (the last null), then the n names with their NULs,
// in set order; pointer i points at name i. One free() releases it all.
char** GroupHandler::GenGroupMemberArray(const MemberSet& set) {
  const size_t n = set.size();
  // With 8-byte pointers, "ann" and "bo" need 3 * 8 = 24 bytes for the pointers and 4 + 3 for the
  // names, 31 in all. This sum and the copy loop below must count a name the same way, or the copy
  // would overrun the block.
  size_t bytes = (n + 1) * sizeof(char*);
  for (const std::string& name : set) bytes += name.size() + 1;
  char** block = static_cast<char**>(std::malloc(bytes));
  if (block == nullptr) {
    KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "out of memory. %m");
    return nullptr;
  }
  // The pointers come first because they need alignment; the characters behind them do not.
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

GroupRecordPtr GroupHandler::FetchTargetGroup(const std::string& param) {
  // A name wins over "gid" when the request carries both.
  const std::string given = ParamText(request_, param, "");
  // A null or absent "gid" reads as 0.
  const uint32_t gid = ValueUInt(request_->GetParam("gid", Json::Value()), 0);
  if (given.empty() && !request_->HasParam("gid")) {
    // Without this a request naming no group at all would act on gid 0,
    // the administrators group.
    KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "No target group given");
    error_code_ = kGroupBadParam;
    return nullptr;
  }
  // Only a group chosen by number is tried again, and only after "not found". If gid 70 reads as
  // "staff" and is renamed "crew" before the lookup by name, that lookup fails and the next round
  // finds "crew". The third failure is final and its error is translated.
  for (int attempt = 1;; ++attempt) {
    const bool last = attempt == kTargetLookups;
    std::string name = given;
    if (name.empty()) {
      Json::Value info;
      if (!GroupObjectByGid(gid, &info)) {
        if (!last && KLIBCErrGet() == KLIB_ERR_NOT_FOUND) continue;
        KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "Failed to fetch gid=%u [0x%04X %s:%d]", gid,
                 KLIB_ERR_ARGS);
        error_code_ = TranslateError();
        return nullptr;
      }
      name = ValueText(info["name"], "");
    }
    GroupRecordPtr group = GetGroup(name);
    if (group) return group;
    if (!last && given.empty() && KLIBCErrGet() == KLIB_ERR_NOT_FOUND) continue;
    KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "Failed to load '%s'", name.c_str());
    error_code_ = TranslateError();
    return nullptr;
  }
}

GroupRecordPtr GroupHandler::OpenMembers(bool shared, LockFileHolder* user_lock) {
  // Group lock first, then user lock: code that took them in the other order could deadlock with
  // this. The group lock stays with the handler, the user lock with the caller's holder, so both
  // outlast this call.
  if (!(shared ? ShLock() : ExLock())) return nullptr;
  if (!LockFile(kUserLockPath, false, user_lock->slot())) return nullptr;
  GroupRecordPtr group = FetchTargetGroup("group");
  if (group && !IsLocalName(group->name)) {
    error_code_ = kGroupNotLocal;
    group.reset();
  }
  return group;
}

GroupRecordPtr GroupHandler::OpenMemberChange(LockFileHolder* user_lock) {
  GroupRecordPtr group = OpenMembers(false, user_lock);
  // Compares the name in the record, not the request's text, so the group is also recognised when
  // it was chosen by number or written in another case.
  if (group && KLIBCUnicodeUTF8StrCaseCmp(group->name, "users") == 0) {
    error_code_ = kGroupUsersFixed;
    group.reset();
  }
  return group;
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
  // A null value is wrapped too: the array then holds one null and does not count as empty.
  target.append(value);
}

// `numbers` is the name of a parameter, not a value. Both arrays start empty, so an absent
// parameter stays an empty array that callers can loop over.
NamesAndNumbers ReadNamesAndNumbers(KOVA::APIRequest* request, const char* numbers) {
  NamesAndNumbers read;
  GetParamAsArray(request, "name", read.names);
  GetParamAsArray(request, numbers, read.numbers);
  return read;
}
