// Owners for what libldap hands out, one deleter per release call.
#pragma once

#include <lber.h>
#include <ldap.h>

#include <memory>

namespace kova::accounts {

// Closes the connection as well as freeing the handle, so an LdapPtr must outlive every search
// made on it.
struct UnbindLdap {
  void operator()(LDAP* ld) const { ldap_unbind_ext_s(ld, nullptr, nullptr); }
};
using LdapPtr = std::unique_ptr<LDAP, UnbindLdap>;

struct FreeMessage {
  void operator()(LDAPMessage* m) const { ldap_msgfree(m); }
};
using MessagePtr = std::unique_ptr<LDAPMessage, FreeMessage>;

// Frees the null-terminated array together with the values in it, so strings have to be copied out
// first.
struct FreeValues {
  void operator()(berval** v) const { ldap_value_free_len(v); }
};
using ValuesPtr = std::unique_ptr<berval*, FreeValues>;

struct FreeControls {
  void operator()(LDAPControl** c) const { ldap_controls_free(c); }
};
using ControlsPtr = std::unique_ptr<LDAPControl*, FreeControls>;

struct FreeControl {
  void operator()(LDAPControl* c) const { ldap_control_free(c); }
};
using ControlPtr = std::unique_ptr<LDAPControl, FreeControl>;

// Frees the struct and its buffer, which suits a ber_bvdup result but not a berval on the stack.
struct FreeBerval {
  void operator()(berval* b) const { ber_bvfree(b); }
};
using BervalPtr = std::unique_ptr<berval, FreeBerval>;

struct FreeLdapMemory {
  void operator()(char* p) const { ldap_memfree(p); }
};
using LdapText = std::unique_ptr<char, FreeLdapMemory>;

}  // namespace kova::accounts
