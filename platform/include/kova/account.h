// Account services: local, Windows-domain and LDAP groups and users.
//
// Every function is thread-safe. Unless said otherwise a function returns a
// negative value on failure and sets the core error state (klib_error.h);
// predicates return 0 for no and 1 for yes. Names compare without regard to
// case (KLIBCUnicodeUTF8StrCaseCmp). A name with a backslash is a
// Windows-domain name, one with an at sign an LDAP name, any other local.
//
// The store's rules (accounts/README.md has the whole list):
// - Names compare after Unicode case folding (utf8proc), as
//   KLIBCUnicodeUTF8StrCaseCmp does; never with strcasecmp.
// - A local group name is not empty, at most 64 bytes, valid UTF-8, free of
//   control characters and of "/\[]:;|=,+*?<>@ (else 0x1600); "users" in
//   any case is reserved (0xB700); a name in use is 0x1700; an unknown group
//   or user 0x1800; a store that cannot be read or written 0x0300; a lock
//   that cannot be had 0x0400. A new or changed name is judged in the order
//   invalid, reserved, in use, then the group limit ("maxgroups", 0x1900,
//   checked inside the storing transaction).
// - Every write is one BEGIN IMMEDIATE transaction over WAL with a busy
//   timeout, so several processes share one store; a failed write leaves the
//   store as it was.
// - The error state is per thread; each thread has its own connection.
// - "failures" in an import makes a named function fail on every call from
//   outside the library, with the imported number (file "injected", line 0).
#pragma once

#include <cstdint>

#include "kova/klib_szlist.h"

extern "C" {

// Account kinds, used as flags.
typedef enum AUTH_TYPE {
  AUTH_TYPE_LOCAL = 1,
  AUTH_TYPE_DOMAIN = 2,
  AUTH_TYPE_LDAP = 8,
} AUTH_TYPE;

// The number a new local group asks for; the library assigns the real one.
#define KOVA_GID_ANY 4294967295u

struct GroupRecordPriv;

// A group. Made by the library, released with KOVAGroupFree.
// `name` and `members` may be pointed elsewhere by the caller (for example
// to a new name or to a member array of its own); KOVAGroupFree releases only
// what the library allocated, never what the caller put there.
typedef struct GroupRecord {
  char* name;
  uint32_t gid;
  char** members;    // never null; names ending in a null pointer
  AUTH_TYPE type;    // which directory the group comes from
  struct GroupRecordPriv* priv;  // library-owned storage
} GroupRecord;

// A user. Made by the library, released with KOVAUserFree.
typedef struct UserRecord {
  char* name;
  uint32_t uid;
  char* description;  // never null
  AUTH_TYPE type;
  int enabled;
} UserRecord;

// --- Groups ---------------------------------------------------------------

// Finds a local, domain or LDAP group by name (local first, then domain, then
// LDAP). On success a record that *rec held before is released and replaced;
// on failure *rec is left as it was (0x1800 when there is no such group).
int KOVAGroupGet(const char* name, GroupRecord** rec);
// The same by number.
int KOVAGroupGetByGID(uint32_t gid, GroupRecord** rec);
// 0 with *gid written when the group exists.
int KOVAGroupGetGID(const char* name, uint32_t* gid);
// Releases a record; accepts null.
void KOVAGroupFree(GroupRecord* rec);
// Builds a local group record (no checks; names are judged when stored).
// `members` is a null-terminated list (may be null for none), copied.
// 0 on success; non-zero on failure.
int KOVAGroupAlloc(GroupRecord** rec, const char* name, uint32_t gid, const char* const* members);

// The description of a local group, in *desc (malloc'ed, release with free()),
// and its length in *len. Fails with 0x1800 for an unknown group.
int KOVAGroupDescGet(const char* name, char** desc, int* len);
// The same for an LDAP group.
int KOVALDAPGroupDescGet(const char* name, char** desc, int* len);

// Number of groups of the kinds in `type` (flags may be combined).
int KOVAGroupTotalNum(int type);

// Stores a local group. `old_name` null creates the group `rec->name`
// (rec->gid KOVA_GID_ANY takes the next free number); otherwise the group
// `old_name` takes rec->name (a rename keeps number and description) and the
// member list rec->members. One transaction. Errors: 0x1600 invalid name,
// 0xB700 reserved ("users") or a new name for a built-in group
// ("administrators", "everyone", "users"), 0x1700 in use, 0x1900
// "maxgroups" reached (on creation), 0x1800 unknown old name, 0x0300 store
// failure.
int KOVALocalAccountGroupSet(const char* old_name, GroupRecord* rec);
// Sets a local group's description.
int KOVALocalAccountGroupDescSet(const char* name, const char* desc);
// Deletes the named local groups with their memberships, in one transaction.
// Names that are not local groups, and repeats, are skipped. The built-in
// groups are never deleted: the result is the number of names that named
// one (the error state then 0xB700), the other groups are deleted all the same.
int KOVALocalAccountGroupDelete(const char* const* names, int count);

// 1 for "administrators" and for the domain's extra administrator groups.
int KOVAGroupIsAdminGroup(const char* name);
// 1 for an existing, enabled local user listed in "administrators".
int KOVAGroupIsValidLocalAdmin(const char* name);
// Number of valid local administrators; 0 with the error state set when
// there are none or the store fails.
int KOVAGroupTotalValidLocalAdmin(void);
// 1 for a member of an administrator group or a user in the domain's extra
// administrators' user list. `flags` is reserved (0).
int KLIBGroupIsAdminGroupMem(const char* user, int flags);

// The domain's extra administrators, appended to two lists the caller made.
// Each list remembers what was read into it: KOVAWinsDomainSetAdminList of
// that list then applies only the caller's change to the stored list.
int KOVAGroupDomainAdminListGet(KLIBSZLIST** groups, KLIBSZLIST** users);

// --- Users ----------------------------------------------------------------

// Finds a local, domain or LDAP user by name (local first). Same record rule
// as KOVAGroupGet.
int KOVAUserGet(const char* name, UserRecord** rec);
int KOVAUserGetByUID(uint32_t uid, UserRecord** rec);
void KOVAUserFree(UserRecord* rec);
// Non-zero when `uid` is the number of a local user.
int KLIBUserIsLocalUid(uint32_t uid);
// The account name of a user as the domain directory spells it
// ("CORP\frank"), else the given name itself, into buf (`size` bytes). Never
// the person's full name, so what it gives names the account again. Fails
// only when it does not fit.
int KLIBUserRealNameGet(const char* name, char* buf, int size);

// --- Enumerations ---------------------------------------------------------
// Enumerations deliver one page (`offset` from 0, `limit` -1 for no limit) in
// caseless name order and return the number of all matching records, not
// only the page. A substring matches without regard to case.

// Called once per group of the page; `reserved` is null. A negative result
// drops that group and the enumeration goes on; a positive one stops it early
// (the total is still returned either way).
typedef int (*GroupInfoEnumCB)(GroupRecord* rec, void* reserved, void* ctx);
// Groups of the kinds in `type`; `domain` (may be null or "") restricts
// domain groups to one domain. `substr` null or "" matches all. `flags` is
// reserved (1).
int KLIBGroupInfoEnumBySubstr(int type, const char* domain, int offset, int limit,
                              const char* substr, int flags, GroupInfoEnumCB cb, void* ctx);

typedef int (*UserInfoEnumCB)(UserRecord* rec, void* reserved, void* ctx);
int KLIBUserInfoEnum(int type, int flags, int offset, int limit, UserInfoEnumCB cb, void* ctx);
int KLIBUserInfoEnumBySubstr(int type, int flags, int offset, int limit, const char* substr,
                             int substr_flags, UserInfoEnumCB cb, void* ctx);
// Appends the names of all users of the kinds in `type` to *list (which may
// move); returns their number.
int KLIBUserEnum(KLIBSZLIST** list, int type, int flags);
int KLIBUserEnumBySubstr(KLIBSZLIST** list, int type, int flags, const char* substr,
                         int substr_flags);

}  // extern "C"
