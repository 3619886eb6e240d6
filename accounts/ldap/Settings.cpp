/*
 * Turns the stored ldap.* rows into one LdapSettings value. All rows are loaded into a map first,
 * then each field is taken from it or from the key's default, and some empty fields are filled
 * from the base DN. Only a store failure makes the read fail.
 */
#include "ldap/Settings.h"

#include <ldap.h>

#include <cstdlib>
#include <map>

#include "config/ConfigKeys.h"
#include "store/Db.h"

namespace kova::accounts {

namespace {

Status ReadAll(Session* db, std::map<std::string, std::string>* out) {
  Stmt s;
  KOVA_TRY(Prepare(db, "SELECT key, value FROM config WHERE substr(key, 1, 5) = 'ldap.'", &s));
  // Step clears `row` after the last result, which ends the loop.
  for (bool row = true; row;) {
    KOVA_TRY(Step(s.get(), &row));
    if (row) (*out)[ColumnText(s.get(), 0)] = ColumnText(s.get(), 1);
  }
  return Status::Ok();
}

}  // namespace

// Values keep their case and order: "ou=people,DC=Example,dc=com" gives "Example.com". A DN that
// does not parse gives "" as well.
std::string DomainOfDn(const std::string& dn) {
  LDAPDN parsed = nullptr;
  if (ldap_str2dn(dn.c_str(), &parsed, LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS) return "";
  std::string domain;
  for (int i = 0; parsed && parsed[i]; ++i) {
    LDAPAVA* ava = parsed[i][0];
    if (!ava || parsed[i][1]) continue;  // multi-valued RDNs are not dc= parts
    std::string type(ava->la_attr.bv_val, ava->la_attr.bv_len);
    // Setting bit 0x20 lowers an ASCII letter, so "DC", "Dc" and "dc" all match.
    if (type.size() != 2 || (type[0] | 0x20) != 'd' || (type[1] | 0x20) != 'c') continue;
    if (!domain.empty()) domain += ".";
    domain.append(ava->la_value.bv_val, ava->la_value.bv_len);
  }
  ldap_dnfree(parsed);
  return domain;
}

Status ReadLdapSettings(Session* db, LdapSettings* out) {
  std::map<std::string, std::string> stored;
  KOVA_TRY(ReadAll(db, &stored));
  // The value is checked again on reading, so a row that no longer passes yields the default and
  // the refresh can go on.
  auto get = [&](const char* key) {
    auto it = stored.find(key);
    if (it != stored.end() && CheckConfigValue(key, it->second).ok()) return it->second;
    return ConfigDefault(key);
  };
  LdapSettings s;
  s.uri = get("ldap.uri");
  s.bind_dn = get("ldap.bind_dn");
  s.secret_file = get("ldap.secret_file");
  s.base_dn = get("ldap.base_dn");
  s.group_base = get("ldap.group_base");
  // The fallbacks for both search bases and the domain need base_dn, so it must be read before
  // them.
  if (s.group_base.empty()) s.group_base = s.base_dn;
  s.user_base = get("ldap.user_base");
  if (s.user_base.empty()) s.user_base = s.base_dn;
  s.group_filter = get("ldap.group_filter");
  s.user_filter = get("ldap.user_filter");
  // Any other schema value leaves this false.
  s.rfc2307bis = get("ldap.schema") == "rfc2307bis";
  s.domain = get("ldap.domain");
  if (s.domain.empty()) s.domain = DomainOfDn(s.base_dn);
  s.starttls = get("ldap.tls") == "starttls";
  s.ca_file = get("ldap.ca_file");
  s.page_size = std::atoi(get("ldap.page_size").c_str());
  s.timeout_ms = std::atoi(get("ldap.timeout_ms").c_str());
  s.refresh_s = std::atoi(get("ldap.refresh_s").c_str());
  s.offline_grace_s = std::atol(get("ldap.offline_grace_s").c_str());
  *out = s;
  return Status::Ok();
}

}  // namespace kova::accounts
