/*
 * Opens a directory connection that is ready for searching, and holds the waiting and error
 * wording that the paged search uses too. Connect checks the settings, creates the handle, sets
 * its options, starts TLS when asked and then binds; the first step that fails ends it with a kind
 * and a message. The options have to come before any network call, because libldap connects only
 * when the first operation needs it and applies the timeouts and TLS settings then.
 */
#include "ldap/Connection.h"

#include <sys/time.h>

#include <cctype>

#include "ldap/Secret.h"

namespace kova::accounts {

namespace {

// Splits milliseconds the way timeval wants them: 2500 gives 2 s and 500000 us, so tv_usec stays
// below a million.
timeval Interval(int ms) {
  timeval tv;
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  return tv;
}

bool SetOptions(LDAP* ld, const LdapSettings& s) {
  int version = LDAP_VERSION3;
  timeval tv = Interval(s.timeout_ms);
  int demand = LDAP_OPT_X_TLS_DEMAND;
  int new_ctx = 0;
  // The chain stops at the first option refused, and Connect then gives up the handle rather than
  // go on with half its settings.
  bool ok = ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version) == LDAP_OPT_SUCCESS &&
            ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF) == LDAP_OPT_SUCCESS &&
            ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &tv) == LDAP_OPT_SUCCESS &&
            ldap_set_option(ld, LDAP_OPT_TIMEOUT, &tv) == LDAP_OPT_SUCCESS &&
            ldap_set_option(ld, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand) == LDAP_OPT_SUCCESS;
  if (ok && !s.ca_file.empty())
    ok = ldap_set_option(ld, LDAP_OPT_X_TLS_CACERTFILE, s.ca_file.c_str()) == LDAP_OPT_SUCCESS;
  // The TLS options above take effect in a context of this connection's own.
  if (ok) ok = ldap_set_option(ld, LDAP_OPT_X_TLS_NEWCTX, &new_ctx) == LDAP_OPT_SUCCESS;
  return ok;
}

bool NoAnswer(int rc) { return rc == LDAP_SERVER_DOWN || rc == LDAP_TIMEOUT || rc == LDAP_CONNECT_ERROR; }

Outcome Unreachable(LDAP* ld, int rc, int timeout_ms) {
  if (rc == LDAP_TIMEOUT) return Outcome::Fail(LdapFailure::kUnreachable, NoAnswerText(timeout_ms));
  return Outcome::Fail(LdapFailure::kUnreachable, "server cannot be reached: " + LdapErrorText(ld, rc));
}

Outcome Bind(LDAP* ld, const LdapSettings& s) {
  Secret secret;
  berval cred{0, nullptr};
  if (!s.bind_dn.empty()) {
    if (s.secret_file.empty())
      return Outcome::Fail(LdapFailure::kSettings, "ldap.bind_dn is set but ldap.secret_file is not");
    Outcome read = secret.Read(s.secret_file);
    if (!read.ok()) return read;
    // cred borrows the buffer inside secret, so secret has to stay alive and unchanged until
    // ldap_sasl_bind has encoded the request.
    cred.bv_val = const_cast<char*>(secret.text().data());
    cred.bv_len = secret.text().size();
  }
  int msgid = -1;
  // With no bind_dn, the null DN and empty credential make this an anonymous bind.
  int rc = ldap_sasl_bind(ld, s.bind_dn.empty() ? nullptr : s.bind_dn.c_str(), LDAP_SASL_SIMPLE,
                          &cred, nullptr, nullptr, &msgid);
  if (rc != LDAP_SUCCESS) {
    if (NoAnswer(rc)) return Unreachable(ld, rc, s.timeout_ms);
    return Outcome::Fail(LdapFailure::kRefused, "bind refused: " + LdapErrorText(ld, rc));
  }
  MessagePtr res;
  int type = AwaitResult(ld, msgid, LDAP_MSG_ALL, s.timeout_ms, &res);
  if (type == 0) return Outcome::Fail(LdapFailure::kUnreachable, NoAnswerText(s.timeout_ms));
  // A failed wait brings no error code of its own, so LDAP_SERVER_DOWN is used to word the
  // message.
  if (type < 0) return Unreachable(ld, LDAP_SERVER_DOWN, s.timeout_ms);
  int result = LDAP_OTHER;
  char* diag = nullptr;
  // The final 0 leaves the message to res; a 1 would free it here and again when res goes out of
  // scope.
  rc = ldap_parse_result(ld, res.get(), &result, nullptr, &diag, nullptr, nullptr, 0);
  LdapText diagnostic(diag);
  if (rc != LDAP_SUCCESS) return Unreachable(ld, rc, s.timeout_ms);
  if (result != LDAP_SUCCESS) {
    // No handle is passed, because this answer's diagnostic is appended just below and the handle
    // could supply it a second time.
    std::string why = LdapErrorText(nullptr, result);
    if (diagnostic && *diagnostic) why += std::string(" (") + diagnostic.get() + ")";
    return Outcome::Fail(LdapFailure::kRefused, "bind refused: " + why);
  }
  return Outcome::Ok();
}

}  // namespace

std::string NoAnswerText(int timeout_ms) {
  return "server did not answer within " + std::to_string(timeout_ms) + " ms";
}

std::string LdapErrorText(LDAP* ld, int rc) {
  std::string text = ldap_err2string(rc);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  char* diag = nullptr;
  if (ld && ldap_get_option(ld, LDAP_OPT_DIAGNOSTIC_MESSAGE, &diag) == LDAP_OPT_SUCCESS && diag) {
    LdapText owned(diag);
    if (*diag) text += std::string(" (") + diag + ")";
  }
  return text;
}

int AwaitResult(LDAP* ld, int msgid, int all, int timeout_ms, MessagePtr* out) {
  timeval tv = Interval(timeout_ms);
  LDAPMessage* raw = nullptr;
  int type = ldap_result(ld, msgid, all, &tv, &raw);
  out->reset(raw);
  // Tells the library to drop a late answer instead of keeping it queued on the handle.
  if (type == 0) ldap_abandon_ext(ld, msgid, nullptr, nullptr);
  return type;
}

Outcome Connect(const LdapSettings& s, LdapPtr* out) {
  if (s.uri.empty()) return Outcome::Fail(LdapFailure::kSettings, "ldap.uri is not set");
  // base_dn may be empty only when groups and users both have a base of their own.
  if (s.base_dn.empty() && (s.group_base.empty() || s.user_base.empty()))
    return Outcome::Fail(LdapFailure::kSettings, "ldap.base_dn is not set");
  LDAP* raw = nullptr;
  if (ldap_initialize(&raw, s.uri.c_str()) != LDAP_SUCCESS || !raw)
    return Outcome::Fail(LdapFailure::kSettings, "ldap.uri cannot be used: " + s.uri);
  LdapPtr ld(raw);
  if (!SetOptions(ld.get(), s))
    return Outcome::Fail(LdapFailure::kSettings, "the LDAP options cannot be set (ldap.ca_file?)");
  // StartTLS has to come before Bind, because a simple bind sends the password as it stands.
  if (s.starttls) {
    int rc = ldap_start_tls_s(ld.get(), nullptr, nullptr);
    if (rc != LDAP_SUCCESS) {
      if (rc == LDAP_TIMEOUT) return Outcome::Fail(LdapFailure::kUnreachable, NoAnswerText(s.timeout_ms));
      if (rc == LDAP_SERVER_DOWN) return Unreachable(ld.get(), rc, s.timeout_ms);
      return Outcome::Fail(LdapFailure::kUnreachable, "StartTLS refused: " + LdapErrorText(ld.get(), rc));
    }
  }
  // ld still owns the handle here, so a failed bind closes it and leaves *out untouched.
  Outcome bound = Bind(ld.get(), s);
  if (!bound.ok()) return bound;
  *out = std::move(ld);
  return Outcome::Ok();
}

}  // namespace kova::accounts
