// A bound connection to the configured directory: protocol 3, referrals off,
// the network and operation timeouts from ldap.timeout_ms, StartTLS or
// ldaps:// with the server's certificate checked, then one simple bind.
#pragma once

#include <string>

#include "ldap/Handles.h"
#include "ldap/Outcome.h"
#include "ldap/Settings.h"

namespace kova::accounts {

// On success *out holds the bound connection. Failures: kSettings (no URI,
// unusable secret file), kUnreachable (no answer within the timeout, no
// connection, TLS refused), kRefused (the server refused the bind).
Outcome Connect(const LdapSettings& settings, LdapPtr* out);

// Waits at most `timeout_ms` for the answer to `msgid`; every message
// returned belongs to the caller. 0 on timeout (the operation is abandoned),
// -1 when the connection failed, else the message type.
int AwaitResult(LDAP* ld, int msgid, int all, int timeout_ms, MessagePtr* out);

// "Invalid credentials" -> "invalid credentials", with the server's own
// diagnostic appended when it gave one.
std::string LdapErrorText(LDAP* ld, int rc);

// The text a timeout reports.
std::string NoAnswerText(int timeout_ms);

}  // namespace kova::accounts
