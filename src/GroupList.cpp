// "KOVA.Core.Group" "list": one page of local, LDAP or Windows-domain groups.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "DomainMapping.h"
#include "Group.h"
#include "GroupEnumContext.h"
#include "Log.h"
#include "NameKind.h"
#include "Owned.h"
#include "ParamRead.h"
#include "Paths.h"
#include "kova/klib_file.h"
#include "kova/ldap.h"
#include "kova/wins.h"

namespace {

// Lets EnumOptPtr free the library's options when DomainEnumOptions gives up halfway, and
// otherwise when ListGroups is done with them.
struct FreeEnumOpt {
  void operator()(KOVA_WINS_ENUM_OPT* o) const { KOVAWinsDomainEnumOptFree(o); }
};
using EnumOptPtr = std::unique_ptr<KOVA_WINS_ENUM_OPT, FreeEnumOpt>;

// The directory attribute behind a listing key, or null when none is.
const char* AttributeOfKey(const std::string& key) {
  // Column 1 holds the listing key and column 0 its directory attribute; a null entry ends the
  // table. Keys must match exactly, letter case included.
  for (int i = 0; arDomainMapping[i][1] != nullptr; ++i) {
    if (key == arDomainMapping[i][1]) return arDomainMapping[i][0];
  }
  return nullptr;
}

// Index of the pair whose attribute is `attr` (ASCII caseless), else -1.
int PairOfAttribute(const char* attr) {
  if (attr == nullptr) return -1;
  for (int i = 0; arDomainMapping[i][0] != nullptr; ++i) {
    if (strcasecmp(attr, arDomainMapping[i][0]) == 0) return i;
  }
  return -1;
}

// The listing's parameters, read once.
struct ListRequest {
  // With no parameters this asks for local groups from offset 0 with limit -1. Ranges are not
  // checked here: ListGroups does that before it uses the values.
  explicit ListRequest(KOVA::APIRequest* request)
      : offset(ParamInt(request, "offset", 0)),
        limit(ParamInt(request, "limit", -1)),
        type(ParamText(request, "type", "local")),
        substr(ParamText(request, "substr", "")),
        domain_name(ParamText(request, "domain_name", "")),
        sort_by(ParamText(request, "sort_by", "")),
        sort_direction(ParamText(request, "sort_direction", "")),
        search_fields(request->GetParam("searchFields", Json::Value())) {}

  const int offset;
  const int limit;
  const std::string type;
  const std::string substr;
  const std::string domain_name;
  const std::string sort_by;
  const std::string sort_direction;
  const Json::Value search_fields;
};

// The kind of groups "type" names into *kind, once the system is ready to
// list them: 3200, else the code to answer.
int ReadyKind(const std::string& type, int* kind) {
  // `*kind` is written only on success. Type names match by exact case, so "Local" falls through
  // to kGroupBadParam.
  if (type == "local") {
    *kind = AUTH_TYPE_LOCAL;
    return kGroupOk;
  }
  if (type == "ldap") {
    // The binding is tested first, so an unbound system gets kGroupLdapNotBound even when the
    // group file is missing as well.
    if (KOVALDAPIsBinded() == 0) return kGroupLdapNotBound;
    if (KLIBCFileExist(kLdapGroupFile) == 0) return kGroupNotReady;
    *kind = AUTH_TYPE_LDAP;
    return kGroupOk;
  }
  if (type == "domain") {
    if (KOVAWinsIsJoined() == 0) return kGroupDomainNotJoined;
    if (KOVAWinsIsDbBuilding() != 0) return kGroupNotReady;
    *kind = AUTH_TYPE_DOMAIN;
    return kGroupOk;
  }
  KOVA_LOG(LOG_DEBUG, KOVA_SRC_GROUP, "Bad parameter (type='%s')", type.c_str());
  return kGroupBadParam;
}

// The domain directory's enumeration of the request's page; null when the
// options cannot be made.
EnumOptPtr DomainEnumOptions(const ListRequest& r) {
  KOVA_WINS_ENUM_OPT* raw = nullptr;
  const int rc = KOVAWinsDomainEnumOptAlloc(&raw);
  // Takes ownership before `rc` is looked at, so options left behind by a failing allocator are
  // still freed.
  EnumOptPtr opt(raw);
  if (rc < 0 || !opt) {
    KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "KOVAWinsDomainEnumOptAlloc failed [0x%04X %s:%d]",
             KLIB_ERR_ARGS);
    return nullptr;
  }
  // A value that is not an array has no elements; elements that are not
  // texts name no key.
  if (r.search_fields.isArray()) {
    for (Json::ArrayIndex i = 0; i < r.search_fields.size(); ++i) {
      const Json::Value& field = r.search_fields[i];
      if (!field.isString()) continue;
      const char* attr = AttributeOfKey(field.asString());
      // A key without an attribute is skipped, but a failed add abandons the whole enumeration:
      // ListGroups then answers kGroupUnknown and does not fall back to the general one.
      if (attr != nullptr && KOVAWinsDomainEnumOptAddSearchFields(opt.get(), attr) < 0)
        return nullptr;
    }
  }
  KOVAWinsDomainEnumOptSetStart(opt.get(), r.offset);
  KOVAWinsDomainEnumOptSetLimit(opt.get(), r.limit);
  KOVAWinsDomainEnumOptSetUGType(opt.get(), 1);
  if (!r.substr.empty()) KOVAWinsDomainEnumOptSetSearchSubString(opt.get(), r.substr.c_str());
  // With trusted domains off, "domain_name" names an organisational unit.
  if (KOVAWinIsEnableTrustDomain() != 0) {
    KOVAWinsDomainEnumOptSetDomain(opt.get(), r.domain_name.c_str());
  } else {
    KOVAWinsDomainEnumOptSetOU(opt.get(), r.domain_name.c_str());
  }
  // The direction counts only along with a sort key, and only the exact text "ASC" sets the flag;
  // any other text leaves the option as allocated.
  if (!r.sort_by.empty()) {
    const char* attr = AttributeOfKey(r.sort_by);
    if (attr != nullptr && KOVAWinsDomainEnumOptAddSortFields(opt.get(), attr) < 0) return nullptr;
    if (r.sort_direction == "ASC") KOVAWinsDomainEnumOptSetSortASC(opt.get(), 1);
  }
  return opt;
}

}  // namespace

// Handles local and LDAP groups, and domain groups when the directory enumeration was skipped or
// failed. The texts are copied into the Json object, so nothing appended depends on `rec`
// afterwards.
int GroupInfoEnumCallback(GroupRecord* rec, void* /*reserved*/, void* ctx) {
  auto* context = static_cast<GroupEnumContext*>(ctx);
  if (rec == nullptr || rec->name == nullptr || context == nullptr) return -1;

  Json::Value group(Json::objectValue);
  group["name"] = rec->name;
  group["description"] = "";
  // "name_only" is true by default; the description then stays "" and no gid is given, which
  // spares a description lookup per group.
  if (!context->name_only) {
    int rc = 0;
    MallocText text = rec->type == AUTH_TYPE_LDAP ? GetLdapGroupDesc(rec->name, &rc)
                                                  : GetGroupDesc(rec->name, &rc);
    if (rc < 0) return -1;
    // LDAP groups are listed without a "gid" member.
    if (rec->type != AUTH_TYPE_LDAP) group["gid"] = Json::UInt(rec->gid);
    group["description"] = text ? text.get() : "";
  }
  if (!context->user.empty()) {
    // "users" holds every local user whatever its stored list says.
    bool member = std::strcmp(rec->name, "users") == 0;
    // Does not run for "users", where `member` is already true, and stops at the first match. A
    // null member list counts as empty.
    for (char** m = rec->members; !member && m != nullptr && *m != nullptr; ++m) {
      member = context->user == *m;  // byte comparison: letter case counts
    }
    group["is_member"] = member;
  }
  (*context->result)["groups"].append(group);
  return 0;
}

// Builds one group from parallel name and value arrays. It reports no "is_member", because
// ListGroups refuses a "user" filter for domain groups before enumerating.
int DomainGroupEnumCallback(void* ctx, int n, const char** values, const char** names) {
  auto* context = static_cast<GroupEnumContext*>(ctx);
  if (n <= 0 || context == nullptr || values == nullptr || names == nullptr) return 0;

  Json::Value group(Json::objectValue);
  const char* group_name = nullptr;
  for (int i = 0; i < n; ++i) {
    int pair = PairOfAttribute(names[i]);
    if (pair < 0) continue;
    group[arDomainMapping[pair][1]] = values[i] != nullptr ? values[i] : "";
    // Row 0 of the mapping is the attribute that carries the group's name. If it is absent or its
    // value is null, the record is dropped below, even though other fields were filled.
    if (pair == 0) group_name = values[i];
  }
  if (group_name == nullptr) return 0;
  if (!context->name_only) {
    uint32_t gid = 0;
    // A failed gid lookup only leaves "gid" out; the group is still listed.
    if (KOVAGroupGetGID(group_name, &gid) == 0) group["gid"] = Json::UInt(gid);
  }
  (*context->result)["groups"].append(group);
  return 0;
}

void GroupHandler::List() { Answer(ListGroups()); }

// Parameters, readiness and the "user" filter are checked before the lock is taken, so a refused
// request never waits for it. `context` points at `result_`, where the callbacks append during the
// enumeration.
int GroupHandler::ListGroups() {
  const ListRequest r(request_);
  GroupEnumContext context{ParamBool(request_, "name_only", true),
                           ParamText(request_, "user", ""), &result_};
  if (r.offset < 0 || r.limit < -1) {
    KOVA_LOG(LOG_DEBUG, KOVA_SRC_GROUP, "Bad parameter (offset=%d,limit=%d)", r.offset, r.limit);
    return kGroupBadParam;
  }
  int kind = 0;
  if (int code = ReadyKind(r.type, &kind); code != kGroupOk) return code;
  // The filter needs a local user and local groups together: a local user with type "ldap" is
  // refused.
  if (!context.user.empty() && (!IsLocalName(context.user) || kind != AUTH_TYPE_LOCAL)) {
    KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "'user' filter is for local user/group only");
    return kGroupBadParam;
  }
  if (!ShLock()) return kGroupLockFailed;

  // Set before enumerating, so a page without groups answers an empty array instead of lacking the
  // member.
  result_["groups"] = Json::Value(Json::arrayValue);
  // -1 means "nothing enumerated yet". Local and LDAP requests keep it and go straight to the
  // general enumeration. A directory call that returns 0 is a valid empty listing and does not
  // fall back, since 0 is not below 0.
  int total = -1;
  // With trusted domains on, an empty "domain_name" names no domain to query, so the directory is
  // passed over.
  if (kind == AUTH_TYPE_DOMAIN && (!r.domain_name.empty() || KOVAWinIsEnableTrustDomain() == 0)) {
    EnumOptPtr opt = DomainEnumOptions(r);
    if (!opt) return kGroupUnknown;
    total = KOVAWinsDomainCoreFullDbEnum(opt.get(), DomainGroupEnumCallback, &context);
    // The general enumeration lists the same page again: drop whatever a
    // failed directory call had delivered, or the page would repeat groups.
    if (total < 0) result_["groups"] = Json::Value(Json::arrayValue);
  }
  if (total < 0) {
    // Sorting and search fields reach only the directory call; a listing that ends up here ignores
    // them.
    total = KLIBGroupInfoEnumBySubstr(kind, r.domain_name.c_str(), r.offset, r.limit,
                                      r.substr.c_str(), 1, GroupInfoEnumCallback, &context);
    if (total < 0) {
      KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "Failed to enum group [0x%04X %s:%d]", KLIB_ERR_ARGS);
      return kGroupUnknown;
    }
  }
  result_["offset"] = r.offset;
  result_["total"] = total;
  return kGroupOk;
}
