// GroupHandler: serves one request of "KOVA.Core.Group", "KOVA.Core.Group.Member"
// or "KOVA.Core.Group.ValidLocalAdmin". An entry function builds it on its
// stack, calls one request method and destroys it; the destructor releases the
// group lock. Request methods answer once, through Exit(), as their last step.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "kova/account.h"
#include "kova/webapi.h"

class GroupHandler : public ServerFormHandler {
 public:
  // Strict order of member names: KLIBCUnicodeUTF8StrCaseCmp(a, b) < 0.
  struct CaselessLess {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  using MemberSet = std::set<std::string, CaselessLess>;

  GroupHandler(KOVA::APIRequest* request, KOVA::APIResponse* response);
  ~GroupHandler() override;

  void HandleLoadAction() override;
  void HandleApplyAction() override;
  // On failure: log line and error code 3202.
  bool ExLock() override;
  bool ShLock() override;

  // Request methods.
  void GetValidLocalAdmin();
  void List();
  void Get();
  void Create();
  void Set();
  void Delete();
  void ListMember();
  void AddMember();
  void RemoveMember();
  void CheckAdminGroup();
  void CheckAdminMember();

  // Shared operations.
  void Exit();
  int TranslateError() const;
  int LockFile(const char* path, bool flag, int* fd);
  static bool IsUserExist(const std::string& name);
  static bool IsGroupExist(const std::string& name);
  // `list` must not be null.
  static MemberSet GenGroupMemberSet(const char* const* list);
  // One malloc'ed block (release with free()), or null when memory is short.
  static char** GenGroupMemberArray(const MemberSet& set);
  static bool IsMember(const MemberSet& set, const std::string& name);
  // The request's target group by `param`, else by "gid"; the caller releases
  // it with KOVAGroupFree. Null with the error code set on failure.
  GroupRecord* FetchTargetGroup(const std::string& param);
  // The one write of "add" and "remove": stores `members` as the group's
  // member list, then logs `event` for each name of `changed` and asks for
  // the reload once when any changed. Sets 3200, or the translated library
  // error; the code stays as it was when the member array cannot be built.
  void StoreMembers(GroupRecord* group, const MemberSet& members,
                    const std::vector<std::string>& changed, uint32_t event);

  int error_code() const { return error_code_; }
  const Json::Value& result() const { return result_; }
  // For tests that drive Exit() without a request method.
  void set_error_code(int code) { error_code_ = code; }
  Json::Value& mutable_result() { return result_; }

 private:
  KOVA::APIRequest* request_;
  KOVA::APIResponse* response_;
  int32_t error_code_ = 3299;
  Json::Value result_{Json::objectValue};
};

// Free helpers of the handler's sources.
void GetParamAsArray(KOVA::APIRequest* request, const std::string& name, Json::Value& target);
bool FillGroupInfoByGid(uint32_t gid, Json::Value& target);

// Handler error codes.
enum GroupErrorCode {
  kGroupOk = 3200,
  kGroupBadParam = 3201,
  kGroupLockFailed = 3202,
  kGroupNotReady = 3203,
  kGroupNotFound = 3205,
  kGroupNameInUse = 3206,
  kGroupReservedName = 3207,
  kGroupBadName = 3208,
  kGroupLimit = 3209,
  kGroupLastAdmin = 3210,
  kGroupStoreError = 3211,
  kGroupNotDone = 3212,
  kGroupNotLocal = 3213,
  kGroupLdapNotBound = 3214,
  kGroupDomainNotJoined = 3215,
  kGroupUsersFixed = 3216,
  kGroupTooManyAdmins = 3217,
  kGroupUnknown = 3299,
};
