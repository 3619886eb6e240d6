// "KOVA.Core.Group.Member" "list": one page of the local users that are, or
// are not, members of a local group. "users" holds every local user, so its
// page comes from the library's enumeration; any other group is walked here,
// with positions given only to candidates that turn out to be local users.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "Group.h"
#include "Log.h"
#include "MemberEdit.h"
#include "Owned.h"
#include "ParamRead.h"
#include "SzListOwner.h"
#include "kova/klib_error.h"
#include "kova/klib_string.h"

namespace {

// Room for one upper-cased name or search text.
constexpr int kUpperBufferSize = 492;
constexpr int kUserListCapacity = 1024;

Json::Value UserObject(const UserRecord& user) {
  Json::Value entry(Json::objectValue);
  entry["name"] = user.name ? user.name : "";
  entry["uid"] = Json::Value(static_cast<Json::UInt>(user.uid));
  entry["description"] = user.description ? user.description : "";
  // The page marks accounts that cannot sign in.
  entry["enabled"] = user.enabled != 0;
  return entry;
}

// Appends the local user `name` to result["users"]; false (nothing appended)
// when there is no such user or it is not a local one.
bool AppendLocalUserInfo(const char* name, Json::Value& result) {
  int rc = 0;
  UserRecordPtr user = GetUser(name, &rc);
  if (rc < 0) {
    KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "User '%s' no exists, skip it", name);
    return false;
  }
  if (!user || KLIBUserIsLocalUid(user->uid) == 0) return false;
  result["users"].append(UserObject(*user));
  return true;
}

// Delivers one user of the library's page into the result at `ctx`.
int UserInfoEnumCallback(UserRecord* rec, void* /*reserved*/, void* ctx) {
  if (rec == nullptr) return 0;
  if (ctx == nullptr) {
    KOVA_LOG(LOG_DEBUG, KOVA_SRC_GROUP, "Pass NULL handler for '%s'", rec->name ? rec->name : "");
    return 0;
  }
  (*static_cast<Json::Value*>(ctx))["users"].append(UserObject(*rec));
  return 0;
}

// Assigns page positions. A candidate on the page gets its position only when
// it is appended; those before or after the page are counted unseen.
class PageWalk {
 public:
  PageWalk(int offset, int limit, Json::Value& result)
      : offset_(offset), limit_(limit), result_(result) {}

  void Offer(const char* name) {
    const int64_t position = last_ + 1;
    if (OnPage(position) && !AppendLocalUserInfo(name, result_)) return;
    last_ = position;
    ++count_;
  }
  int64_t count() const { return count_; }

 private:
  // 64-bit, so that offset + limit cannot overflow.
  bool OnPage(int64_t p) const {
    return p >= offset_ && (limit_ == -1 || p < static_cast<int64_t>(offset_) + limit_);
  }

  const int offset_;
  const int limit_;
  Json::Value& result_;
  int64_t last_ = -1;
  int64_t count_ = 0;
};

// The upper-cased search text, made once; `ok` false when it could not be.
struct Needle {
  explicit Needle(const std::string& text) {
    ok = KLIBCUnicodeUTF8StrUpper(text.c_str(), upper, kUpperBufferSize) >= 0;
  }
  char upper[kUpperBufferSize] = {};
  bool ok = false;
};

// Caseless substring test of the member walk; a member whose name (or the
// search text) cannot be upper-cased does not match.
bool MemberMatches(const char* member, const Needle& needle) {
  char upper[kUpperBufferSize] = {};
  if (!needle.ok || KLIBCUnicodeUTF8StrUpper(member, upper, kUpperBufferSize) < 0) {
    KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "KLIBCUnicodeUTF8StrUpper failed [0x%04X %s:%d]",
             KLIB_ERR_ARGS);
    return false;
  }
  return std::strstr(upper, needle.upper) != nullptr;
}

// The page of "users" for "ingroup" false: nobody is outside it.
int NoUsers(Json::Value* result) {
  (*result)["total"] = 0;
  return kGroupOk;
}

// The page of "users", which holds every local user: the library's own page.
int ListAllUsers(int offset, int limit, const std::string& substr, Json::Value* result) {
  int total = 0;
  if (substr.empty()) {
    total = KLIBUserInfoEnum(AUTH_TYPE_LOCAL, 0, offset, limit, UserInfoEnumCallback, result);
    if (total < 0) {
      KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "KLIBUserInfoEnum failed [0x%04X %s:%d]", KLIB_ERR_ARGS);
    }
  } else {
    total = KLIBUserInfoEnumBySubstr(AUTH_TYPE_LOCAL, 0, offset, limit, substr.c_str(), 1,
                                     UserInfoEnumCallback, result);
    if (total < 0) {
      KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "KLIBUserInfoEnumBySubstr failed [0x%04X %s:%d]",
               KLIB_ERR_ARGS);
    }
  }
  if (total < 0) return TranslateError();
  (*result)["total"] = total;
  return kGroupOk;
}

// The page of a group's members that are local users, in list order.
void ListGroupMembers(const GroupRecord& group, int offset, int limit, const std::string& substr,
                      Json::Value* result) {
  PageWalk walk(offset, limit, *result);
  const Needle needle(substr);
  for (char** member = group.members; member != nullptr && *member != nullptr; ++member) {
    if (!substr.empty() && !MemberMatches(*member, needle)) continue;
    walk.Offer(*member);
  }
  (*result)["total"] = Json::Value(static_cast<Json::Int64>(walk.count()));
}

// The page of the local users outside the group, in the library's order.
int ListNonMembers(const GroupRecord& group, int offset, int limit, const std::string& substr,
                   Json::Value* result) {
  SzListOwner users(kUserListCapacity);
  if (!users.made()) {
    KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "KLIBCSzListAlloc failed [0x%04X %s:%d]", KLIB_ERR_ARGS);
    return kGroupUnknown;
  }
  if (substr.empty()) {
    if (KLIBUserEnum(users.slot(), AUTH_TYPE_LOCAL, 0) < 0) {
      KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "KLIBUserEnum failed [0x%04X %s:%d]", KLIB_ERR_ARGS);
      return TranslateError();
    }
  } else if (KLIBUserEnumBySubstr(users.slot(), AUTH_TYPE_LOCAL, 0, substr.c_str(), 1) < 0) {
    KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "KLIBUserEnumBySubstr failed [0x%04X %s:%d]",
             KLIB_ERR_ARGS);
    return TranslateError();
  }
  const GroupHandler::MemberSet members = GroupHandler::GenGroupMemberSet(MembersOf(group));
  PageWalk walk(offset, limit, *result);
  for (int i = 0; i < users.count(); ++i) {
    const char* name = KLIBCSzListGet(users.get(), i);
    if (name == nullptr || GroupHandler::IsMember(members, name)) continue;
    walk.Offer(name);
  }
  (*result)["total"] = Json::Value(static_cast<Json::Int64>(walk.count()));
  return kGroupOk;
}

}  // namespace

void GroupHandler::ListMember() { Answer(ListMembers()); }

int GroupHandler::ListMembers() {
  const int offset = ParamInt(request_, "offset", 0);
  const int limit = ParamInt(request_, "limit", -1);
  const std::string substr = ParamText(request_, "substr", "");
  const bool ingroup = ParamBool(request_, "ingroup", true);
  if (offset < 0 || limit < -1) {
    KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "Bad parameter (offset=%d,limit=%d)", offset, limit);
    return kGroupBadParam;
  }
  LockFileHolder user_lock;
  GroupRecordPtr group = OpenMembers(true, &user_lock);
  if (!group) return error_code_;
  result_["users"] = Json::Value(Json::arrayValue);

  int code = kGroupOk;
  if (KLIBCUnicodeUTF8StrCaseCmp(group->name, "users") == 0) {
    code = ingroup ? ListAllUsers(offset, limit, substr, &result_) : NoUsers(&result_);
  } else if (ingroup) {
    ListGroupMembers(*group, offset, limit, substr, &result_);
  } else {
    code = ListNonMembers(*group, offset, limit, substr, &result_);
  }
  if (code != kGroupOk) return code;
  result_["offset"] = offset;
  return kGroupOk;
}
