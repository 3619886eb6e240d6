// What the group listing hands to the enumeration callbacks: how to shape
// each group object and where to append it. Lives on the listing's stack for
// one request.
#pragma once

#include <json/value.h>

#include <string>

#include "kova/account.h"

struct GroupEnumContext {
  bool name_only;
  std::string user;      // local user whose membership each group reports; "" none
  Json::Value* result;   // the handler's result; objects go to its "groups"
};

// One group of KLIBGroupInfoEnumBySubstr: 0 after appending it, -1 when its
// description cannot be read (nothing appended). `ctx` is a GroupEnumContext.
int GroupInfoEnumCallback(GroupRecord* rec, void* reserved, void* ctx);

// One record of KOVAWinsDomainCoreFullDbEnum, as `n` attribute names and
// values (a value may be null); always 0. `ctx` is a GroupEnumContext.
int DomainGroupEnumCallback(void* ctx, int n, const char** values, const char** names);
