/*
 * Turns one search result message into a RawEntry of copied strings, so nothing in it points into
 * the message once that is freed. RequestedAttributes and ReadEntry need the same EntryAttributes,
 * since what was not requested reads back as empty. Entry DNs and member values go through the
 * same DnKey, which is what lets one match the other.
 */
#include "ldap/Entry.h"

#include "names/Fold.h"

namespace kova::accounts {

namespace {

std::vector<std::string> Values(LDAP* ld, LDAPMessage* entry, const char* attr) {
  std::vector<std::string> out;
  ValuesPtr values(ldap_get_values_len(ld, entry, attr));
  // An absent attribute gives a null array and so an empty result; the length is passed because a
  // value may hold zero bytes.
  for (berval** v = values.get(); v && *v; ++v) out.emplace_back((*v)->bv_val, (*v)->bv_len);
  return out;
}

std::string First(LDAP* ld, LDAPMessage* entry, const char* attr) {
  std::vector<std::string> v = Values(ld, entry, attr);
  return v.empty() ? std::string() : v[0];
}

}  // namespace

std::string DnKey(const std::string& dn) {
  char* normal = nullptr;
  if (ldap_dn_normalize(dn.c_str(), LDAP_DN_FORMAT_LDAP, &normal, LDAP_DN_FORMAT_LDAPV3) !=
          LDAP_SUCCESS ||
      !normal)
    return Fold(dn);
  LdapText owned(normal);
  return Fold(normal);
}

// The pointers are borrowed from attrs and from literals, so the names in attrs must outlive the
// search.
std::vector<const char*> RequestedAttributes(const EntryAttributes& attrs) {
  std::vector<const char*> out{"entryUUID", attrs.name, attrs.number};
  if (attrs.members) {
    out.push_back("description");
    out.push_back("memberUid");
  }
  if (attrs.members && attrs.member_dns) out.push_back("member");
  return out;
}

RawEntry ReadEntry(LDAP* ld, LDAPMessage* entry, const EntryAttributes& attrs) {
  RawEntry e;
  LdapText dn(ldap_get_dn(ld, entry));
  if (dn) e.dn = dn.get();
  // Normalising a DN costs more than reading the entry: only member DNs need it.
  if (attrs.member_dns) e.dn_key = DnKey(e.dn);
  e.uuid = First(ld, entry, "entryUUID");
  e.name = First(ld, entry, attrs.name);
  e.number = First(ld, entry, attrs.number);
  if (attrs.members) {
    e.description = First(ld, entry, "description");
    e.member_uids = Values(ld, entry, "memberUid");
    if (attrs.member_dns)
      for (const std::string& m : Values(ld, entry, "member")) e.member_dns.push_back(DnKey(m));
  }
  return e;
}

}  // namespace kova::accounts
