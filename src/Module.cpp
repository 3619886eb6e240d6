// What the host sees of the module: the method table and its accessor.
// All of it is constant data, initialised at compile time.
#include "DomainMapping.h"
#include "Entries.h"
#include "kova/webapi.h"

extern "C" {

__attribute__((visibility("default"))) extern const APIMethodEntry gTable[16];
__attribute__((visibility("default"))) const APIMethodEntry* GetAPITable();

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

const APIMethodEntry* GetAPITable() { return gTable; }

const char* const arDomainMapping[6][2] = {
    {"Name", "name"},         {"Description", "description"}, {"FullName", "fullname"},
    {"Email", "email"},       {"ManagedBy", "managedby"},      {nullptr, nullptr},
};

}  // extern "C"
