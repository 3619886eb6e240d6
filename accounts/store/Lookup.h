// Inner lookups of groups, users, configuration and state, inside a given
// connection (so a caller's transaction sees its own writes). Names match
// without regard to case through the tables' fold columns.
//
// Each Find* returns Ok with *out filled, KLIB_ERR_NOT_FOUND (0x1800) when
// there is no such record, or KLIB_ERR_STORE/KLIB_ERR_LOCK when the store
// fails. *out is written only on success. Not thread-safe per connection: use
// the calling thread's own (store/Db.h Connection).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kova/account.h"
#include "store/MemberList.h"
#include "store/Status.h"

namespace kova::accounts {

struct GroupRow {
  int64_t id = 0;  // row id in the group's own table
  std::string name;
  uint32_t gid = 0;
  std::string description;  // "" when absent
  AUTH_TYPE type = AUTH_TYPE_LOCAL;
};

// The extra attributes of a Windows-domain group.
struct DomainGroupRow : GroupRow {
  std::string domain;
  std::string ou;
  std::string fullname;
  std::string email;
  std::string managedby;
};

struct UserRow {
  int64_t id = 0;
  std::string name;
  uint32_t uid = 0;
  std::string description;  // local users only; "" otherwise
  bool enabled = true;      // local users only; true otherwise
  std::string real_name;    // domain users only; "" when absent
  AUTH_TYPE type = AUTH_TYPE_LOCAL;
};

// Groups of one kind.
Status FindLocalGroup(sqlite3* db, const std::string& name, GroupRow* out);
Status FindLocalGroupByGid(sqlite3* db, uint32_t gid, GroupRow* out);
Status FindLdapGroup(sqlite3* db, const std::string& name, GroupRow* out);
Status FindLdapGroupByGid(sqlite3* db, uint32_t gid, GroupRow* out);
// `name` is the full name ("CORP\staff").
Status FindDomainGroup(sqlite3* db, const std::string& name, DomainGroupRow* out);
Status FindDomainGroupByGid(sqlite3* db, uint32_t gid, DomainGroupRow* out);

// Any kind, in the order local, domain, LDAP.
Status FindGroup(sqlite3* db, const std::string& name, GroupRow* out);
Status FindGroupByGid(sqlite3* db, uint32_t gid, GroupRow* out);

// The ordered member names of the group `id` of kind `type` (as a GroupRow
// gives them), stored as given, with their positions. Appends to *out.
Status GroupMembers(sqlite3* db, AUTH_TYPE type, int64_t id, MemberList* out);

// Users of one kind, and of any kind (local, domain, LDAP).
Status FindLocalUser(sqlite3* db, const std::string& name, UserRow* out);
Status FindLocalUserByUid(sqlite3* db, uint32_t uid, UserRow* out);
Status FindDomainUser(sqlite3* db, const std::string& name, UserRow* out);
Status FindDomainUserByUid(sqlite3* db, uint32_t uid, UserRow* out);
Status FindLdapUser(sqlite3* db, const std::string& name, UserRow* out);
Status FindLdapUserByUid(sqlite3* db, uint32_t uid, UserRow* out);
Status FindUser(sqlite3* db, const std::string& name, UserRow* out);
Status FindUserByUid(sqlite3* db, uint32_t uid, UserRow* out);

// A configuration value: *found false (and *value untouched) when unset.
Status ReadConfig(sqlite3* db, const std::string& key, std::string* value, bool* found);
// A state flag ("ldap_bound", "domain_joined", "domain_building",
// "trust_domains"); false when unset.
Status ReadState(sqlite3* db, const std::string& key, bool* value);

}  // namespace kova::accounts
