/*
 * Answers whether a name belongs to one of two fixed lists: the known functions, and those among
 * them that deliver results through a callback. Both questions go through Listed, which walks a
 * list from its start to its end. The lists are compile-time constants, so there is no state to
 * set up and no order of calls to keep.
 */
#include "store/FunctionNames.h"

#include <cstring>
#include <iterator>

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

// Each name here also stands in kFunctions, and a new one belongs in both. The reverse does not
// hold: KLIBUserEnum is a known function but not listed here.
constexpr const char* kCallbackEnumerations[] = {
    "KLIBGroupInfoEnumBySubstr", "KLIBUserInfoEnum", "KLIBUserInfoEnumBySubstr",
    "KOVAWinsDomainCoreFullDbEnum",
};

// `name` is a std::string, so == compares characters and not pointers. The whole name must match,
// letter case included; "klibuserenum" or an empty name gives false. The order of a list does not
// matter.
bool Listed(const std::string& name, const char* const* begin, const char* const* end) {
  for (const char* const* f = begin; f != end; ++f)
    if (name == *f) return true;
  return false;
}

}  // namespace

bool DeliversThroughCallback(const std::string& name) {
  return Listed(name, std::begin(kCallbackEnumerations), std::end(kCallbackEnumerations));
}

bool IsLibraryFunction(const std::string& name) {
  return Listed(name, std::begin(kFunctions), std::end(kFunctions));
}

}  // namespace kova::accounts
