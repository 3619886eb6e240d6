// "KOVA.Core.Group" "list": one page of local, LDAP or Windows-domain groups.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "DomainMapping.h"
#include "Entries.h"
#include "Group.h"
#include "GroupEnumContext.h"
#include "Log.h"
#include "Owned.h"
#include "ParamChecker.h"
#include "ParamRead.h"
#include "kova/klib_file.h"
#include "kova/ldap.h"
#include "kova/wins.h"

namespace {

constexpr const char* kLdapGroupFile = "/usr/kova/etc/private/ldap_group";

struct FreeEnumOpt {
  void operator()(KOVA_WINS_ENUM_OPT* o) const { KOVAWinsDomainEnumOptFree(o); }
};
using EnumOptPtr = std::unique_ptr<KOVA_WINS_ENUM_OPT, FreeEnumOpt>;

// The directory attribute behind a listing key, or null when none is.
const char* AttributeOfKey(const std::string& key) {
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

bool HasByte(const std::string& text, char c) { return text.find(c) != std::string::npos; }

}  // namespace

int GroupInfoEnumCallback(GroupRecord* rec, void* /*reserved*/, void* ctx) {
  auto* context = static_cast<GroupEnumContext*>(ctx);
  if (rec == nullptr || rec->name == nullptr || context == nullptr) return -1;

  Json::Value group(Json::objectValue);
  group["name"] = rec->name;
  group["description"] = "";
  MallocText text;
  if (!context->name_only) {
    char* raw = nullptr;
    int len = 0;
    int rc = rec->type == AUTH_TYPE_LDAP ? KOVALDAPGroupDescGet(rec->name, &raw, &len)
                                         : KOVAGroupDescGet(rec->name, &raw, &len);
    text.reset(raw);
    if (rc < 0) return -1;
    if (rec->type != AUTH_TYPE_LDAP) group["gid"] = Json::UInt(rec->gid);
    group["description"] = text ? text.get() : "";
  }
  if (!context->user.empty()) {
    // "users" holds every local user whatever its stored list says.
    bool member = std::strcmp(rec->name, "users") == 0;
    for (char** m = rec->members; !member && m != nullptr && *m != nullptr; ++m) {
      member = context->user == *m;  // byte comparison: letter case counts
    }
    group["is_member"] = member;
  }
  (*context->result)["groups"].append(group);
  return 0;
}

int DomainGroupEnumCallback(void* ctx, int n, const char** values, const char** names) {
  auto* context = static_cast<GroupEnumContext*>(ctx);
  if (n <= 0 || context == nullptr || values == nullptr || names == nullptr) return 0;

  Json::Value group(Json::objectValue);
  const char* group_name = nullptr;
  for (int i = 0; i < n; ++i) {
    int pair = PairOfAttribute(names[i]);
    if (pair < 0) continue;
    group[arDomainMapping[pair][1]] = values[i] != nullptr ? values[i] : "";
    if (pair == 0) group_name = values[i];
  }
  if (group_name == nullptr) return 0;
  if (!context->name_only) {
    uint32_t gid = 0;
    if (KOVAGroupGetGID(group_name, &gid) == 0) group["gid"] = Json::UInt(gid);
  }
  (*context->result)["groups"].append(group);
  return 0;
}

void GroupList_v1(KOVA::APIRequest* request, KOVA::APIResponse* response) {
  ParamChecker checker(request, response);
  auto int_check = std::make_shared<IntValidator>();
  auto string_check = std::make_shared<StringValidator>();
  auto bool_check = std::make_shared<BoolValidator>();
  bool ok = checker.Check("offset", int_check, true) && checker.Check("limit", int_check, true) &&
            checker.Check("type", string_check, true) &&
            checker.Check("domain_name", string_check, true) &&
            checker.Check("user", string_check, true) &&
            checker.Check("substr", string_check, true) &&
            checker.Check("name_only", bool_check, true);
  if (!ok) {
    checker.ReportError(kGroupBadParam);
    return;
  }
  GroupHandler handler(request, response);
  handler.List();
}

void GroupHandler::List() {
  const int offset = ParamInt(request_, "offset", 0);
  const int limit = ParamInt(request_, "limit", -1);
  const std::string type = ParamText(request_, "type", "local");
  const std::string substr = ParamText(request_, "substr", "");
  const std::string domain_name = ParamText(request_, "domain_name", "");
  const std::string sort_by = ParamText(request_, "sort_by", "");
  const std::string sort_direction = ParamText(request_, "sort_direction", "");
  const Json::Value search_fields = request_->GetParam("searchFields", Json::Value());
  GroupEnumContext context{ParamBool(request_, "name_only", true),
                           ParamText(request_, "user", ""), &result_};
  EnumOptPtr opt;

  // Every return leaves the outcome in error_code_; Exit() follows once.
  [&] {
    if (offset < 0 || limit < -1) {
      KOVA_LOG(LOG_DEBUG, KOVA_SRC_GROUP, "Bad parameter (offset=%d,limit=%d)", offset, limit);
      error_code_ = kGroupBadParam;
      return;
    }
    int kind = 0;
    if (type == "local") {
      kind = AUTH_TYPE_LOCAL;
    } else if (type == "ldap") {
      if (KOVALDAPIsBinded() == 0) {
        error_code_ = kGroupLdapNotBound;
        return;
      }
      if (KLIBCFileExist(kLdapGroupFile) == 0) {
        error_code_ = kGroupNotReady;
        return;
      }
      kind = AUTH_TYPE_LDAP;
    } else if (type == "domain") {
      if (KOVAWinsIsJoined() == 0) {
        error_code_ = kGroupDomainNotJoined;
        return;
      }
      if (KOVAWinsIsDbBuilding() != 0) {
        error_code_ = kGroupNotReady;
        return;
      }
      kind = AUTH_TYPE_DOMAIN;
    } else {
      KOVA_LOG(LOG_DEBUG, KOVA_SRC_GROUP, "Bad parameter (type='%s')", type.c_str());
      error_code_ = kGroupBadParam;
      return;
    }
    if (!context.user.empty() &&
        (HasByte(context.user, '\\') || HasByte(context.user, '@') || kind != AUTH_TYPE_LOCAL)) {
      KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "'user' filter is for local user/group only");
      error_code_ = kGroupBadParam;
      return;
    }
    if (!ShLock()) return;

    result_["groups"] = Json::Value(Json::arrayValue);
    int total = -1;
    if (kind == AUTH_TYPE_DOMAIN && (!domain_name.empty() || KOVAWinIsEnableTrustDomain() == 0)) {
      KOVA_WINS_ENUM_OPT* raw = nullptr;
      int rc = KOVAWinsDomainEnumOptAlloc(&raw);
      opt.reset(raw);
      if (rc < 0 || !opt) {
        KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "KOVAWinsDomainEnumOptAlloc failed [0x%04X %s:%d]",
                 KLIB_ERR_ARGS);
        return;
      }
      // A value that is not an array has no elements; elements that are not
      // texts name no key.
      if (search_fields.isArray()) {
        for (Json::ArrayIndex i = 0; i < search_fields.size(); ++i) {
          const Json::Value& field = search_fields[i];
          if (!field.isString()) continue;
          const char* attr = AttributeOfKey(field.asString());
          if (attr != nullptr && KOVAWinsDomainEnumOptAddSearchFields(opt.get(), attr) < 0) return;
        }
      }
      KOVAWinsDomainEnumOptSetStart(opt.get(), offset);
      KOVAWinsDomainEnumOptSetLimit(opt.get(), limit);
      KOVAWinsDomainEnumOptSetUGType(opt.get(), 1);
      if (!substr.empty()) KOVAWinsDomainEnumOptSetSearchSubString(opt.get(), substr.c_str());
      // With trusted domains off, "domain_name" names an organisational unit.
      if (KOVAWinIsEnableTrustDomain() != 0) {
        KOVAWinsDomainEnumOptSetDomain(opt.get(), domain_name.c_str());
      } else {
        KOVAWinsDomainEnumOptSetOU(opt.get(), domain_name.c_str());
      }
      if (!sort_by.empty()) {
        const char* attr = AttributeOfKey(sort_by);
        if (attr != nullptr && KOVAWinsDomainEnumOptAddSortFields(opt.get(), attr) < 0) return;
        if (sort_direction == "ASC") KOVAWinsDomainEnumOptSetSortASC(opt.get(), 1);
      }
      total = KOVAWinsDomainCoreFullDbEnum(opt.get(), DomainGroupEnumCallback, &context);
      // The general enumeration lists the same page again: drop whatever a
      // failed directory call had delivered, or the page would repeat groups.
      if (total < 0) result_["groups"] = Json::Value(Json::arrayValue);
    }
    if (total < 0) {
      total = KLIBGroupInfoEnumBySubstr(kind, domain_name.c_str(), offset, limit, substr.c_str(),
                                        1, GroupInfoEnumCallback, &context);
      if (total < 0) {
        KOVA_LOG(LOG_ERR, KOVA_SRC_GROUP, "Failed to enum group [0x%04X %s:%d]", KLIB_ERR_ARGS);
        return;
      }
    }
    result_["offset"] = offset;
    result_["total"] = total;
    error_code_ = kGroupOk;
  }();

  opt.reset();
  Exit();
}
