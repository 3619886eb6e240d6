// What the host sees of the module: the method table and its accessor, and
// beside them the entry functions in table order. Each entry checks the
// request's parameters, then builds a handler and calls its request method;
// a refused request is answered by the checker (3201, or the messages with
// "enable_param_debug").
#include <memory>

#include "DomainMapping.h"
#include "Entries.h"
#include "ErrorCodes.h"
#include "ExtraAdmin.h"
#include "Group.h"
#include "Log.h"
#include "ParamChecker.h"
#include "kova/webapi.h"

namespace {

using Check = bool (*)(ParamChecker& checker);

// Check, then build the handler, then call the method.
template <Check kCheck, void (GroupHandler::*kMethod)()>
void Serve(KOVA::APIRequest* request, KOVA::APIResponse* response) {
  ParamChecker checker(request, response);
  // The check functions join their phases with &&, so the first refusal ends the checking and
  // later parameters go unjudged.
  if (!kCheck(checker)) {
    checker.ReportError(kGroupBadParam);
  } else {
    // Built only after the check has passed, so a refused request never reaches a handler method.
    GroupHandler handler(request, response);
    (handler.*kMethod)();
  }
}

// The extra administrators' methods read their parameters themselves.
template <void (ExtraAdminHandler::*kMethod)()>
void ServeExtraAdmin(const char* method, KOVA::APIRequest* request,
                     KOVA::APIResponse* response) {
  // Without a request or a response there is nothing to read or to answer on, so the call leaves
  // just a debug line; `method` serves that line alone.
  if (request == nullptr || response == nullptr) {
    KOVA_LOG(LOG_DEBUG, KOVA_SRC_EXTRA_ADMIN, "Pass NULL handler for '%s'", method);
    return;
  }
  ExtraAdminHandler handler(request, response);
  (handler.*kMethod)();
}

// The checking phases, in table order, through these few forms.
template <typename V>
bool Optional(ParamChecker& c, const char* name) {
  // An absent parameter passes; one that is present must still have the right type.
  return c.Check(name, std::make_shared<V>(), true);
}

template <typename V>
bool Required(ParamChecker& c, const char* name) {
  // Judges presence and type, not content: an empty string passes here.
  return c.Check(name, std::make_shared<V>(), false);
}

// One value of the kind, or an array of such values.
template <typename V>
bool OneOrArray(ParamChecker& c, const char* name) {
  // The single value is tried first, and an absent parameter passes there. For "name": ["a","b"]
  // that try fails and records "'name' is not String", then the array try accepts. The recorded
  // message reaches the caller only when a later phase refuses the request and
  // "enable_param_debug" is on.
  return Optional<V>(c, name) || Optional<ArrayValidator<V>>(c, name);
}

// Exactly one of the group's name (under `name`) and "gid".
bool OneTarget(ParamChecker& c, const char* name) {
  // Neither given is refused with "One of 'name,gid' is necessary", both with "'name,gid' are
  // conflict". The order of the Add calls is the order of the names in these messages.
  ParamGroup target;
  target.Add(name, std::make_shared<StringValidator>());
  target.Add("gid", std::make_shared<UIntValidator>());
  return c.CheckExclusion(target, false);
}

// Names, and numbers under `numbers`, each one value or an array of them.
bool NamesAndNumbers(ParamChecker& c, const char* numbers) {
  // The two do not exclude each other, and neither is required: a request with both passes, and so
  // does one with none.
  return OneOrArray<StringValidator>(c, "name") && OneOrArray<UIntValidator>(c, numbers);
}

// Types only: a negative "offset" or "limit" passes, so range rules are not settled here.
bool ListParams(ParamChecker& c) {
  return Optional<IntValidator>(c, "offset") && Optional<IntValidator>(c, "limit") &&
         Optional<StringValidator>(c, "type") && Optional<StringValidator>(c, "domain_name") &&
         Optional<StringValidator>(c, "user") && Optional<StringValidator>(c, "substr") &&
         Optional<BoolValidator>(c, "name_only");
}

bool GetParams(ParamChecker& c) { return NamesAndNumbers(c, "gid"); }

// The target is required but both changes are optional. With neither "new_name" nor "description"
// the request passes, and SetGroup then stores nothing and answers with the group's present name
// and number.
bool SetParams(ParamChecker& c) {
  return OneTarget(c, "name") && Optional<StringValidator>(c, "new_name") &&
         Optional<StringValidator>(c, "description");
}

bool DeleteParams(ParamChecker& c) { return NamesAndNumbers(c, "gid"); }

// The one check that demands a single parameter by itself; a "name" given as an array is refused,
// so a request names one group.
bool CreateParams(ParamChecker& c) {
  return Required<StringValidator>(c, "name") && Optional<StringValidator>(c, "description");
}

bool AdminCheckParams(ParamChecker& c) { return NamesAndNumbers(c, "gid"); }

// The group's name comes under "group" here, not under "name" as in SetParams.
bool MemberListParams(ParamChecker& c) {
  return OneTarget(c, "group") && Optional<IntValidator>(c, "offset") &&
         Optional<IntValidator>(c, "limit") && Optional<BoolValidator>(c, "ingroup") &&
         Optional<StringValidator>(c, "substr");
}

// "add" and "remove".
bool MemberChangeParams(ParamChecker& c) {
  // "name" and "uid" hold the users to change, which is why the group is given under "group" or
  // "gid". Both user lists may be absent as far as this check goes.
  return OneTarget(c, "group") && OneOrArray<StringValidator>(c, "name") &&
         OneOrArray<UIntValidator>(c, "uid");
}

bool MemberAdminCheckParams(ParamChecker& c) { return NamesAndNumbers(c, "uid"); }

// Fills the check argument of Serve for a method without parameters, so that its entry has the
// same form as the others.
bool NoParams(ParamChecker&) { return true; }

}  // namespace

// Check and method are template arguments, so each pairing is fixed at compile time and the entry
// stays a plain function whose address fits the table.
void GroupList_v1(KOVA::APIRequest* rq, KOVA::APIResponse* rs) {
  Serve<ListParams, &GroupHandler::List>(rq, rs);
}
void GroupGet_v1(KOVA::APIRequest* rq, KOVA::APIResponse* rs) {
  Serve<GetParams, &GroupHandler::Get>(rq, rs);
}
void GroupSet_v1(KOVA::APIRequest* rq, KOVA::APIResponse* rs) {
  Serve<SetParams, &GroupHandler::Set>(rq, rs);
}
void GroupDelete_v1(KOVA::APIRequest* rq, KOVA::APIResponse* rs) {
  Serve<DeleteParams, &GroupHandler::Delete>(rq, rs);
}
void GroupCreate_v1(KOVA::APIRequest* rq, KOVA::APIResponse* rs) {
  Serve<CreateParams, &GroupHandler::Create>(rq, rs);
}
void GroupAdminCheck_v1(KOVA::APIRequest* rq, KOVA::APIResponse* rs) {
  Serve<AdminCheckParams, &GroupHandler::CheckAdminGroup>(rq, rs);
}
void GroupMemberList_v1(KOVA::APIRequest* rq, KOVA::APIResponse* rs) {
  Serve<MemberListParams, &GroupHandler::ListMember>(rq, rs);
}
// Shares its check with the remove entry, so a change to MemberChangeParams alters what both
// accept.
void GroupMemberAdd_v1(KOVA::APIRequest* rq, KOVA::APIResponse* rs) {
  Serve<MemberChangeParams, &GroupHandler::AddMember>(rq, rs);
}
void GroupMemberRemove_v1(KOVA::APIRequest* rq, KOVA::APIResponse* rs) {
  Serve<MemberChangeParams, &GroupHandler::RemoveMember>(rq, rs);
}
void GroupMemberAdminCheck_v1(KOVA::APIRequest* rq, KOVA::APIResponse* rs) {
  Serve<MemberAdminCheckParams, &GroupHandler::CheckAdminMember>(rq, rs);
}
void GroupValidLocalAdminList_v1(KOVA::APIRequest* rq, KOVA::APIResponse* rs) {
  Serve<NoParams, &GroupHandler::GetValidLocalAdmin>(rq, rs);
}
// The word passed along is for the debug line in ServeExtraAdmin; it does not choose the method,
// the template argument does.
void GroupExtraAdminGet_v1(KOVA::APIRequest* rq, KOVA::APIResponse* rs) {
  ServeExtraAdmin<&ExtraAdminHandler::Get>("get", rq, rs);
}
void GroupExtraAdminSet_v1(KOVA::APIRequest* rq, KOVA::APIResponse* rs) {
  ServeExtraAdmin<&ExtraAdminHandler::Set>("set", rq, rs);
}
void GroupExtraAdminAdd_v1(KOVA::APIRequest* rq, KOVA::APIResponse* rs) {
  ServeExtraAdmin<&ExtraAdminHandler::Add>("add", rq, rs);
}
void GroupExtraAdminDelete_v1(KOVA::APIRequest* rq, KOVA::APIResponse* rs) {
  ServeExtraAdmin<&ExtraAdminHandler::Delete>("delete", rq, rs);
}

// All of what follows is constant data, initialised at compile time.
extern "C" {

// A const object at namespace scope has internal linkage in C++, even inside extern "C"; this
// extern declaration is what makes the table visible outside. Its size must match the definition
// below.
__attribute__((visibility("default"))) extern const APIMethodEntry gTable[16];
__attribute__((visibility("default"))) const APIMethodEntry* GetAPITable();

// Fifteen methods and a closing row of nulls make 16. A new method goes before the closing row and
// raises the size in both places. "list" occurs under three API names, so a method is told by API
// name and method name together.
const APIMethodEntry gTable[16] = {
    {"KOVA.Core.Group", 1, "list", GroupList_v1},
    {"KOVA.Core.Group", 1, "get", GroupGet_v1},
    {"KOVA.Core.Group", 1, "set", GroupSet_v1},
    {"KOVA.Core.Group", 1, "delete", GroupDelete_v1},
    {"KOVA.Core.Group", 1, "create", GroupCreate_v1},
    {"KOVA.Core.Group", 1, "admin_check", GroupAdminCheck_v1},
    {"KOVA.Core.Group.Member", 1, "list", GroupMemberList_v1},
    {"KOVA.Core.Group.Member", 1, "add", GroupMemberAdd_v1},
    {"KOVA.Core.Group.Member", 1, "remove", GroupMemberRemove_v1},
    {"KOVA.Core.Group.Member", 1, "admin_check", GroupMemberAdminCheck_v1},
    {"KOVA.Core.Group.ValidLocalAdmin", 1, "list", GroupValidLocalAdminList_v1},
    {"KOVA.Core.Group.ExtraAdmin", 1, "get", GroupExtraAdminGet_v1},
    {"KOVA.Core.Group.ExtraAdmin", 1, "set", GroupExtraAdminSet_v1},
    {"KOVA.Core.Group.ExtraAdmin", 1, "add", GroupExtraAdminAdd_v1},
    {"KOVA.Core.Group.ExtraAdmin", 1, "delete", GroupExtraAdminDelete_v1},
    {nullptr, 0, nullptr, nullptr},
};

// The table is static data: the caller gets a pointer into it and must not free it.
const APIMethodEntry* GetAPITable() { return gTable; }

// Five pairs and a closing pair of nulls, which lets a reader stop without knowing the length.
const char* const arDomainMapping[6][2] = {
    {"Name", "name"},         {"Description", "description"}, {"FullName", "fullname"},
    {"Email", "email"},       {"ManagedBy", "managedby"},      {nullptr, nullptr},
};

}  // extern "C"
