// The LDAP directory as the source of the LDAP groups and users: a refresh
// reads the configured directory (the ldap.* configuration keys) and brings
// the store's cache of it up to date; the account services then answer from
// that cache. Not a platform interface: kova-accounts and the host's
// background thread call it, never a request thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kova::accounts {

struct LdapRefreshResult {
  int64_t groups = 0;  // in the cache after a successful refresh
  int64_t users = 0;
  int added = 0;  // groups and users together
  int changed = 0;
  int removed = 0;
  int64_t elapsed_ms = 0;
  int64_t longest_batch_us = 0;      // the longest hold of the store's write lock
  std::vector<std::string> skipped;  // entries left out, one line each
  std::string error;                 // why the refresh failed
};

// One refresh of the store in force (Setup.h): bind, read groups and users
// in pages, write what differs. Returns 0 on success. On failure returns a
// library error number (KLIB_ERR_PARAM when the configuration is missing or
// unusable, KLIB_ERR_STORE when the store failed, KLIB_ERR_NOT_FOUND for
// the directory's refusals and absences) with the reason in out->error:
// "bind refused: invalid credentials", "server did not answer within 5000
// ms", "incomplete read: size limit; nothing deleted".
//
// Refused credentials make the store not bound at once; a directory that
// cannot be reached (or read whole) leaves it bound until ldap.offline_grace_s
// has passed since the last success. The cache is changed only after a
// complete read. Refreshes of one store run one at a time, across processes.
// Thread-safe.
int RefreshLdap(LdapRefreshResult* out);

struct LdapStatus {
  bool bound = false;
  int64_t groups = 0;
  int64_t users = 0;
  bool has_success = false;
  std::string last_success;  // UTC, "2026-12-23T10:00:00Z"
  bool has_error = false;
  std::string last_error;  // of the last refresh; cleared by a success
};

int ReadLdapStatus(LdapStatus* out, std::string* error);

// How often the host refreshes: ldap.refresh_s, or 0 when no directory is
// configured (ldap.uri unset) or the background refresh is off. -1 when the
// store cannot be read.
int LdapRefreshSeconds();

}  // namespace kova::accounts
