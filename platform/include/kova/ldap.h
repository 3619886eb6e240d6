// LDAP directory state. Thread-safe.
#pragma once

extern "C" {

// Non-zero when the system is bound to an LDAP directory.
int KOVALDAPIsBinded(void);

}  // extern "C"
