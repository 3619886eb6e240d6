// Windows-domain services: domain state, the directory database and the
// domain's extra administrators. Thread-safe; same result rules as account.h.
#pragma once

#include "kova/klib_szlist.h"

extern "C" {

int KOVAWinsIsJoined(void);
int KOVAWinsIsDbBuilding(void);
int KOVAWinIsEnableTrustDomain(void);

// Options of one directory enumeration; opaque, one thread at a time.
typedef struct KOVA_WINS_ENUM_OPT KOVA_WINS_ENUM_OPT;

// Attribute names of the directory's group records.
// "Name" (the full name, e.g. CORP\staff), "Description", "FullName",
// "Email", "ManagedBy".

int KOVAWinsDomainEnumOptAlloc(KOVA_WINS_ENUM_OPT** opt);
void KOVAWinsDomainEnumOptFree(KOVA_WINS_ENUM_OPT* opt);  // accepts null
// Attributes the substring search looks at (none chosen: "Name"). Negative
// for an unknown attribute.
int KOVAWinsDomainEnumOptAddSearchFields(KOVA_WINS_ENUM_OPT* opt, const char* attr);
int KOVAWinsDomainEnumOptSetStart(KOVA_WINS_ENUM_OPT* opt, int start);
int KOVAWinsDomainEnumOptSetLimit(KOVA_WINS_ENUM_OPT* opt, int limit);  // -1: no limit
// 1 groups (the only kind the directory holds here).
int KOVAWinsDomainEnumOptSetUGType(KOVA_WINS_ENUM_OPT* opt, int type);
int KOVAWinsDomainEnumOptSetSearchSubString(KOVA_WINS_ENUM_OPT* opt, const char* substr);
// Restrict to one domain, or to one organisational unit; "" or null: none.
int KOVAWinsDomainEnumOptSetDomain(KOVA_WINS_ENUM_OPT* opt, const char* domain);
int KOVAWinsDomainEnumOptSetOU(KOVA_WINS_ENUM_OPT* opt, const char* ou);
// Sort attribute (the first one added counts). Negative for an unknown one.
int KOVAWinsDomainEnumOptAddSortFields(KOVA_WINS_ENUM_OPT* opt, const char* attr);
// Non-zero: ascending; the default is descending.
int KOVAWinsDomainEnumOptSetSortASC(KOVA_WINS_ENUM_OPT* opt, int asc);

// Called once per record of the page with its n attribute values (a value
// may be null) and names.
typedef int (*DomainDbEnumCB)(void* ctx, int n, const char** values, const char** names);
// Returns the number of all matching records.
int KOVAWinsDomainCoreFullDbEnum(KOVA_WINS_ENUM_OPT* opt, DomainDbEnumCB cb, void* ctx);

// The most names the two extra administrator lists hold together.
#define KOVA_WINS_ADMIN_LIST_MAX 10

// Writes both extra administrator lists in one transaction. A list filled
// by KOVAGroupDomainAdminListGet is merged: the names the caller added to
// it since are added to the stored list, the names it removed are removed,
// any other change stored since (through another machine on the same
// store) stays; a merge that would leave more than KOVA_WINS_ADMIN_LIST_MAX
// names together, more than the caller wrote, fails with 0x1900 and writes
// nothing. Any other list replaces the stored one whole.
int KOVAWinsDomainSetAdminList(KLIBSZLIST* groups, KLIBSZLIST* users);

}  // extern "C"
