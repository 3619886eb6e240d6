/*
 * Holds a constant table of configuration keys and judges values against it. A lookup finds a
 * key's row by name, the row's kind picks one checker, and a refusal becomes an error naming the
 * key and the form it takes. The table ends in a row with a null name, which stops the walk over
 * it. Checks look at one value's form only: no server is contacted, no file is opened, and two
 * keys such as nss.gid_min and nss.gid_max are not compared with each other. Nothing here changes
 * at run time, so calls need no order.
 */
#include "config/ConfigKeys.h"

#include <ldap.h>

#include <cstring>

#include "kova/klib_error.h"

namespace kova::accounts {

namespace {

// One row per key. A new key is one line here.
constexpr ConfigKey kKeys[] = {
    {"maxgroups", ValueKind::kWholeNumber, "128", nullptr, nullptr},
    {"ldap.uri", ValueKind::kLdapUri, nullptr, nullptr, nullptr},
    {"ldap.bind_dn", ValueKind::kDn, nullptr, nullptr, nullptr},
    {"ldap.secret_file", ValueKind::kAbsolutePath, nullptr, nullptr, nullptr},
    {"ldap.base_dn", ValueKind::kDn, nullptr, nullptr, nullptr},
    {"ldap.group_base", ValueKind::kDn, nullptr, nullptr, "ldap.base_dn"},
    {"ldap.user_base", ValueKind::kDn, nullptr, nullptr, "ldap.base_dn"},
    {"ldap.group_filter", ValueKind::kFilter, "(objectClass=posixGroup)", nullptr, nullptr},
    {"ldap.user_filter", ValueKind::kFilter, "(objectClass=posixAccount)", nullptr, nullptr},
    {"ldap.schema", ValueKind::kChoice, "rfc2307", "rfc2307|rfc2307bis", nullptr},
    {"ldap.domain", ValueKind::kDomain, nullptr, nullptr, "the dc= parts of ldap.base_dn"},
    {"ldap.tls", ValueKind::kChoice, "none", "none|starttls", nullptr},
    {"ldap.ca_file", ValueKind::kAbsolutePath, nullptr, nullptr, nullptr},
    {"ldap.page_size", ValueKind::kPositiveNumber, "500", nullptr, nullptr},
    {"ldap.timeout_ms", ValueKind::kPositiveNumber, "5000", nullptr, nullptr},
    {"ldap.refresh_s", ValueKind::kWholeNumber, "300", nullptr, nullptr},
    {"ldap.offline_grace_s", ValueKind::kWholeNumber, "86400", nullptr, nullptr},
    {"nss.group_file", ValueKind::kAbsolutePath, nullptr, nullptr, nullptr},
    {"nss.system_group_file", ValueKind::kAbsolutePath, "/etc/group", nullptr, nullptr},
    {"nss.gid_min", ValueKind::kId, "1000", nullptr, nullptr},
    {"nss.gid_max", ValueKind::kId, "59999", nullptr, nullptr},
    {"nss.users", ValueKind::kBoolean, "false", nullptr, nullptr},
    {"nss.passwd_file", ValueKind::kAbsolutePath, nullptr, nullptr, nullptr},
    {"nss.system_passwd_file", ValueKind::kAbsolutePath, "/etc/passwd", nullptr, nullptr},
    {"nss.uid_min", ValueKind::kId, "1000", nullptr, nullptr},
    {"nss.uid_max", ValueKind::kId, "59999", nullptr, nullptr},
    {"nss.user_gid", ValueKind::kId, "100", nullptr, nullptr},
    {"nss.home", ValueKind::kAbsolutePath, "/home", nullptr, nullptr},
    {"nss.shell", ValueKind::kAbsolutePath, "/usr/sbin/nologin", nullptr, nullptr},
    {nullptr, ValueKind::kText, nullptr, nullptr, nullptr},
};

bool HasControl(const std::string& v) {
  // Read as unsigned char so that UTF-8 bytes from 0x80 up pass; as signed chars they would be
  // negative and count as below 0x20.
  for (unsigned char c : v)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// Digits only, so "-1", "+5" and " 5" are refused. Leading zeros pass within the ten characters:
// "0000000005" is 5.
bool IsNumber(const std::string& v, long min) {
  if (v.empty() || v.size() > 10) return false;
  long n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  // The length cap alone is not enough: 2147483648 has ten digits too and is refused here.
  return n >= min && n <= 0x7fffffffL;
}

bool IsId(const std::string& v) {
  if (v.empty() || v.size() > 10) return false;
  unsigned long long n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  // Ten digits reach at most 9999999999, which fits the 64-bit sum, so the range test sees the
  // true number. 4294967295 is refused.
  return n <= 4294967294ULL;
}

bool IsChoice(const std::string& v, const char* choices) {
  const char* p = choices;
  while (p && *p) {
    const char* bar = std::strchr(p, '|');
    size_t len = bar ? static_cast<size_t>(bar - p) : std::strlen(p);
    // The whole segment must match. For "starttls" in "none|starttls", the first segment has
    // length 4 and is passed over, the second has length 8 and matches; "start" matches neither.
    if (v.size() == len && v.compare(0, len, p, len) == 0) return true;
    p = bar ? bar + 1 : nullptr;
  }
  return false;
}

bool IsLdapUri(const std::string& v) {
  if (v.find(' ') != std::string::npos) return false;  // one server, not a list
  LDAPURLDesc* desc = nullptr;
  if (ldap_url_parse(v.c_str(), &desc) != LDAP_URL_SUCCESS) return false;
  // Copied before the free below, since the scheme string belongs to the descriptor.
  std::string scheme = desc->lud_scheme ? desc->lud_scheme : "";
  ldap_free_urldesc(desc);
  return scheme == "ldap" || scheme == "ldaps" || scheme == "ldapi";
}

bool IsDn(const std::string& v) {
  // LDAP's string form allows an empty DN, so the parser can't be relied on to refuse it.
  if (v.empty()) return false;
  LDAPDN dn = nullptr;
  if (ldap_str2dn(v.c_str(), &dn, LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS) return false;
  ldap_dnfree(dn);
  return true;
}

// Parenthesised and balanced; the server judges the rest.
bool IsFilter(const std::string& v) {
  if (v.size() < 3 || v.front() != '(' || v.back() != ')') return false;
  int depth = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    // A backslash hides the character after it from the count. In "(cn=a\)" the last parenthesis
    // is skipped, depth stays 1 and the filter is refused.
    if (v[i] == '\\') {
      ++i;
      continue;
    }
    if (v[i] == '(') ++depth;
    if (v[i] == ')' && --depth < 0) return false;
    // The first group must close on the last character: "(a=1)(b=2)" reaches depth 0 at its fifth
    // character and is refused.
    if (depth == 0 && i + 1 < v.size()) return false;
  }
  return depth == 0;
}

bool IsDomain(const std::string& v) {
  if (v.empty() || v.size() > 253) return false;
  for (unsigned char c : v) {
    // ASCII ranges are spelled out, so the result does not depend on the locale and non-ASCII
    // bytes are refused.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

const char* Expected(const ConfigKey& key) {
  switch (key.kind) {
    case ValueKind::kText: return "a text without control characters";
    case ValueKind::kWholeNumber: return "a whole number from 0 to 2147483647";
    case ValueKind::kPositiveNumber: return "a whole number from 1 to 2147483647";
    case ValueKind::kId: return "a whole number from 0 to 4294967294";
    case ValueKind::kBoolean: return "true or false";
    // The wording for a choice depends on its row, so the caller must handle this kind before
    // making a string from the result.
    case ValueKind::kChoice: return nullptr;
    case ValueKind::kAbsolutePath: return "an absolute path";
    case ValueKind::kLdapUri: return "one ldap://, ldaps:// or ldapi:// URL";
    case ValueKind::kDn: return "a distinguished name such as dc=example,dc=com";
    case ValueKind::kFilter: return "a search filter in parentheses";
    case ValueKind::kDomain: return "a domain of letters, digits, '.', '-' and '_'";
  }
  return "";
}

bool Suits(const ConfigKey& key, const std::string& v) {
  // Must come first: it also refuses an embedded NUL, at which the LDAP parsers, given c_str(),
  // would stop and judge only the front part.
  if (HasControl(v)) return false;
  switch (key.kind) {
    case ValueKind::kText: return true;
    case ValueKind::kWholeNumber: return IsNumber(v, 0);
    case ValueKind::kPositiveNumber: return IsNumber(v, 1);
    case ValueKind::kId: return IsId(v);
    case ValueKind::kBoolean: return v == "true" || v == "false";
    case ValueKind::kChoice: return IsChoice(v, key.choices);
    // "/" alone is refused.
    case ValueKind::kAbsolutePath: return v.size() > 1 && v[0] == '/';
    case ValueKind::kLdapUri: return IsLdapUri(v);
    case ValueKind::kDn: return IsDn(v);
    case ValueKind::kFilter: return IsFilter(v);
    case ValueKind::kDomain: return IsDomain(v);
  }
  // A new kind without a case above ends here, so every value for it is refused; it needs a case
  // in Expected as well.
  return false;
}

}  // namespace

const ConfigKey* ConfigKeys() { return kKeys; }

const ConfigKey* FindConfigKey(const std::string& name) {
  // Exact, case-sensitive match. The pointer returned is into the constant table, so it stays
  // valid and is not to be freed.
  for (const ConfigKey* k = kKeys; k->name; ++k)
    if (name == k->name) return k;
  return nullptr;
}

std::string ConfigDefault(const char* name) {
  const ConfigKey* key = FindConfigKey(name);
  // An unknown key and a key without a fallback both give "". So does a derived one such as
  // ldap.group_base: working out its value from ldap.base_dn is left to the caller.
  return key && key->fallback ? key->fallback : "";
}

Status CheckConfigValue(const std::string& name, const std::string& value) {
  const ConfigKey* key = FindConfigKey(name);
  if (!key) return KOVA_FAIL(KLIB_ERR_PARAM, "unknown configuration key: " + name);
  if (Suits(*key, value)) return Status::Ok();
  // For ldap.tls the message reads "ldap.tls must be one of none|starttls". The refused value
  // itself is not repeated.
  std::string expected = key->kind == ValueKind::kChoice
                             ? std::string("one of ") + key->choices
                             : std::string(Expected(*key));
  return KOVA_FAIL(KLIB_ERR_PARAM, name + " must be " + expected);
}

}  // namespace kova::accounts
