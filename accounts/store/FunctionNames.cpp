#include "store/FunctionNames.h"

#include <cstring>

namespace kova::accounts {

namespace {

// Keep in step with platform/include/kova/*.h.
constexpr const char* kFunctions[] = {
    "KLIBCErrGet", "KLIBCErrSet", "KLIBCErrorGetFile", "KLIBCErrorGetLine",
    "KLIBCFileExist", "KLIBCReadPidFile",
    "KLIBCSzListAlloc", "KLIBCSzListCaseFind", "KLIBCSzListClear", "KLIBCSzListFree",
    "KLIBCSzListGet", "KLIBCSzListPush", "KLIBCSzListRemove",
    "KLIBCUnicodeUTF8StrCaseCmp", "KLIBCUnicodeUTF8StrUpper",
    "KLIBGroupInfoEnumBySubstr", "KLIBGroupIsAdminGroupMem",
    "KLIBUserEnum", "KLIBUserEnumBySubstr", "KLIBUserInfoEnum", "KLIBUserInfoEnumBySubstr",
    "KLIBUserIsLocalUid", "KLIBUserRealNameGet",
    "KOVAGroupAlloc", "KOVAGroupDescGet", "KOVAGroupDomainAdminListGet", "KOVAGroupFree",
    "KOVAGroupGet", "KOVAGroupGetByGID", "KOVAGroupGetGID", "KOVAGroupIsAdminGroup",
    "KOVAGroupIsValidLocalAdmin", "KOVAGroupTotalNum", "KOVAGroupTotalValidLocalAdmin",
    "KOVALDAPGroupDescGet", "KOVALDAPIsBinded",
    "KOVALocalAccountGroupDelete", "KOVALocalAccountGroupDescSet", "KOVALocalAccountGroupSet",
    "KOVALogSet1", "KOVAServiceTypeReload",
    "KOVAUserFree", "KOVAUserGet", "KOVAUserGetByUID",
    "KOVAWinIsEnableTrustDomain", "KOVAWinsDomainCoreFullDbEnum",
    "KOVAWinsDomainEnumOptAddSearchFields", "KOVAWinsDomainEnumOptAddSortFields",
    "KOVAWinsDomainEnumOptAlloc", "KOVAWinsDomainEnumOptFree",
    "KOVAWinsDomainEnumOptSetDomain", "KOVAWinsDomainEnumOptSetLimit",
    "KOVAWinsDomainEnumOptSetOU", "KOVAWinsDomainEnumOptSetSearchSubString",
    "KOVAWinsDomainEnumOptSetSortASC", "KOVAWinsDomainEnumOptSetStart",
    "KOVAWinsDomainEnumOptSetUGType", "KOVAWinsDomainSetAdminList",
    "KOVAWinsIsDbBuilding", "KOVAWinsIsJoined",
    "KovaConf::Def",
};

}  // namespace

bool IsLibraryFunction(const std::string& name) {
  for (const char* f : kFunctions)
    if (name == f) return true;
  return false;
}

}  // namespace kova::accounts
