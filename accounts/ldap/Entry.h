// One directory entry as a refresh reads it, before any mapping.
#pragma once

#include <string>
#include <vector>

#include "ldap/Handles.h"

namespace kova::accounts {

struct RawEntry {
  std::string dn;      // as the server gave it, for reports
  std::string dn_key;  // DnKey(dn) when members are DNs: what they are matched against
  std::string uuid;    // entryUUID; "" when the server gave none
  std::string name;    // the first cn (groups) or uid (users)
  std::string number;  // gidNumber / uidNumber as text; "" when absent
  std::string description;
  std::vector<std::string> member_uids;  // memberUid values
  std::vector<std::string> member_dns;   // member values, as DnKey
};

// The attribute names a group or user read asks for.
struct EntryAttributes {
  const char* name;    // "cn" or "uid"
  const char* number;  // "gidNumber" or "uidNumber"
  bool members;        // groups: memberUid and description too
  bool member_dns;     // rfc2307bis: the member DNs, and every entry's DnKey
};

RawEntry ReadEntry(LDAP* ld, LDAPMessage* entry, const EntryAttributes& attrs);

// The attributes to request for `attrs`, entryUUID included.
std::vector<const char*> RequestedAttributes(const EntryAttributes& attrs);

// A DN in normal form, case-folded, so equal DNs written differently match;
// the text itself, folded, when it does not parse as a DN.
std::string DnKey(const std::string& dn);

}  // namespace kova::accounts
