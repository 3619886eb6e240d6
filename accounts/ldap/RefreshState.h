// What the last refreshes left behind: the store's ldap_bound flag, the time
// of the last success and the last error (table ldap_refresh), and the LDAP
// group file the module looks for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ldap/Mapping.h"
#include "store/Db.h"
#include "store/Status.h"

namespace kova::accounts {

inline constexpr const char* kLdapGroupFile = "/usr/kova/etc/private/ldap_group";

struct RefreshRecord {
  bool has_success = false;
  int64_t last_success_ms = 0;  // Unix milliseconds
  bool has_error = false;
  std::string last_error;
};

Status ReadRefreshRecord(Session* db, RefreshRecord* out);

// One transaction: bound, the time, no error.
Status RecordSuccess(Session* db, int64_t now_ms);
// One transaction: the error, and bound = false when `unbind`.
Status RecordFailure(Session* db, int64_t now_ms, const std::string& error, bool unbind);

// Writes the group file (mapped under the root) when its content would
// change: a temporary beside it, fsync, rename, fsync of the folder. Lines
// are "name:*:gid:member,member" in caseless name order.
Status WriteGroupFile(const std::vector<CacheEntry>& groups);

}  // namespace kova::accounts
