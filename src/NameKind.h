// The kind of account a name's text tells, for group and user names alike: a
// backslash names a Windows-domain account, else an at sign an LDAP one, else
// the name is a local one.
#pragma once

#include <string_view>

#include "kova/account.h"

inline AUTH_TYPE NameKind(std::string_view name) {
  if (name.find('\\') != std::string_view::npos) return AUTH_TYPE_DOMAIN;
  if (name.find('@') != std::string_view::npos) return AUTH_TYPE_LDAP;
  return AUTH_TYPE_LOCAL;
}

inline bool IsLocalName(std::string_view name) { return NameKind(name) == AUTH_TYPE_LOCAL; }
// A missing name is no local name.
inline bool IsLocalName(const char* name) {
  return name != nullptr && IsLocalName(std::string_view(name));
}
