// The ldap.* configuration keys as one value, with their defaults applied.
#pragma once

#include <string>

#include "store/Db.h"
#include "store/Status.h"

namespace kova::accounts {

struct LdapSettings {
  std::string uri;  // "" when no directory is configured
  std::string bind_dn;
  std::string secret_file;
  std::string base_dn;
  std::string group_base;
  std::string user_base;
  std::string group_filter;
  std::string user_filter;
  bool rfc2307bis = false;
  std::string domain;
  bool starttls = false;
  std::string ca_file;
  int page_size = 0;
  int timeout_ms = 0;
  int refresh_s = 0;
  long offline_grace_s = 0;
};

// Reads every ldap.* key from the store (one read); a stored value that its
// key would refuse now is treated as unset.
Status ReadLdapSettings(Session* db, LdapSettings* out);

// The dc= parts of a DN joined with "." ("dc=example,dc=com" ->
// "example.com"); "" when it has none.
std::string DomainOfDn(const std::string& dn);

}  // namespace kova::accounts
