// GroupHandler: serves one request of "KOVA.Core.Group", "KOVA.Core.Group.Member"
// or "KOVA.Core.Group.ValidLocalAdmin". An entry function builds it on its
// stack, calls one request method and destroys it; the destructor releases the
// group lock. Each request method runs its steps in a function that returns
// the answer's code, so whatever the steps own (records, lists, the user
// lock) is released when it returns; then the method answers once, through
// Answer().
#pragma once

#include <json/value.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "ErrorCodes.h"
#include "LockFileHolder.h"
#include "Owned.h"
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
  // Answers with the error code: success with the result for 3200, else the
  // code alone (a failure never carries the result).
  void Exit();
  // Sets the error code, then answers.
  void Answer(int code);
  // On failure: log line and error code 3202.
  int LockFile(const char* path, bool flag, int* fd);
  static bool IsUserExist(const std::string& name);
  static bool IsGroupExist(const std::string& name);
  // `list` must not be null.
  static MemberSet GenGroupMemberSet(const char* const* list);
  // One malloc'ed block (release with free()), or null when memory is short.
  static char** GenGroupMemberArray(const MemberSet& set);
  static bool IsMember(const MemberSet& set, const std::string& name);
  // The request's target group by `param`, else by "gid". Null with the
  // error code set on failure.
  GroupRecordPtr FetchTargetGroup(const std::string& param);
  // How often a group chosen by number is looked up again when another
  // appliance on the same store (beyond our lock files) renames it between
  // a lookup by number and one by name.
  static constexpr int kTargetLookups = 3;

  int error_code() const { return error_code_; }
  const Json::Value& result() const { return result_; }
  // For tests that drive Exit() without a request method.
  void set_error_code(int code) { error_code_ = code; }
  Json::Value& mutable_result() { return result_; }

 private:
  // The steps of the request methods; each returns the answer's code.
  int ListGroups();
  int GetGroups(const Json::Value& names, const Json::Value& gids);
  int CreateGroup();
  int SetGroup();
  int DeleteGroups(const Json::Value& names, const Json::Value& gids);
  int ListMembers();
  int AddMembers(Json::Value names, const Json::Value& uids);
  int RemoveMembers(Json::Value names, const Json::Value& uids);
  int CheckAdminGroups(Json::Value names, const Json::Value& gids);
  int CheckAdminMembers(Json::Value names, const Json::Value& uids);
  int ListValidLocalAdmins();
  // The answer to a request that names nothing to act on: 3200, no lock taken.
  static int NothingToDo();

  // The opening the member methods share: the group lock (`shared` or
  // exclusive), the user lock into *user_lock, then the target group by
  // "group" or "gid", which must be a local group. Null with the error code
  // set otherwise.
  GroupRecordPtr OpenMembers(bool shared, LockFileHolder* user_lock);
  // OpenMembers for a change: exclusive, and never "users", whose members are
  // fixed (3216).
  GroupRecordPtr OpenMemberChange(LockFileHolder* user_lock);
  // The one write of "add" and "remove": stores `members` as the group's
  // member list, then logs `event` for each name of `changed` and asks for
  // the reload once when any changed. 3200, or the translated library
  // error; the code as it was when the member array cannot be built.
  int StoreMembers(GroupRecord* group, const MemberSet& members,
                   const std::vector<std::string>& changed, uint32_t event);

  KOVA::APIRequest* request_;
  KOVA::APIResponse* response_;
  int32_t error_code_ = kGroupUnknown;
  Json::Value result_{Json::objectValue};
};

// The parameter as an array in `target`: an array as it is, any other value
// as an array of that one value; nothing when the request does not carry it.
void GetParamAsArray(KOVA::APIRequest* request, const std::string& name, Json::Value& target);
// "name" and the numbers parameter of a request, each as an array.
struct NamesAndNumbers {
  Json::Value names{Json::arrayValue};
  Json::Value numbers{Json::arrayValue};
  bool empty() const { return names.empty() && numbers.empty(); }
};
NamesAndNumbers ReadNamesAndNumbers(KOVA::APIRequest* request, const char* numbers);
