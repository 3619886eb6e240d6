// The module's fifteen entry functions, one per row of the method table,
// defined beside it in Module.cpp.
#pragma once

#include "kova/webapi.h"

// An entry only borrows its two pointers: the handler it builds on its stack keeps them as they
// are, so request and response must stay alive until the entry returns.
void GroupList_v1(KOVA::APIRequest* request, KOVA::APIResponse* response);
void GroupGet_v1(KOVA::APIRequest* request, KOVA::APIResponse* response);
void GroupSet_v1(KOVA::APIRequest* request, KOVA::APIResponse* response);
void GroupDelete_v1(KOVA::APIRequest* request, KOVA::APIResponse* response);
void GroupCreate_v1(KOVA::APIRequest* request, KOVA::APIResponse* response);
void GroupAdminCheck_v1(KOVA::APIRequest* request, KOVA::APIResponse* response);
void GroupMemberList_v1(KOVA::APIRequest* request, KOVA::APIResponse* response);
// Adding and removing refuse the group "users" with 3216, because its member list is fixed; the
// other groups must be local ones.
void GroupMemberAdd_v1(KOVA::APIRequest* request, KOVA::APIResponse* response);
void GroupMemberRemove_v1(KOVA::APIRequest* request, KOVA::APIResponse* response);
void GroupMemberAdminCheck_v1(KOVA::APIRequest* request, KOVA::APIResponse* response);
// The one entry exported under its own name.
__attribute__((visibility("default"))) void GroupValidLocalAdminList_v1(
    KOVA::APIRequest* request, KOVA::APIResponse* response);
// Reading the extra administrators takes no group lock; the three changes below take it before
// they store anything.
void GroupExtraAdminGet_v1(KOVA::APIRequest* request, KOVA::APIResponse* response);
void GroupExtraAdminSet_v1(KOVA::APIRequest* request, KOVA::APIResponse* response);
void GroupExtraAdminAdd_v1(KOVA::APIRequest* request, KOVA::APIResponse* response);
void GroupExtraAdminDelete_v1(KOVA::APIRequest* request, KOVA::APIResponse* response);
