/*
 * Wraps one GnuTLS server session over a non-blocking socket and turns its many result codes into
 * a few. Check ok() first, since Handshake, Read and Write use session_ untested; then repeat
 * Handshake until kDone before moving plaintext, and call Bye before the socket is closed.
 */
#include "TlsSession.h"

#include <algorithm>

namespace kova::host {

TlsSession::TlsSession(const TlsCredentials& credentials, int fd) {
  if (gnutls_init(&session_, GNUTLS_SERVER | GNUTLS_NONBLOCK | GNUTLS_NO_SIGNAL) !=
      GNUTLS_E_SUCCESS) {
    session_ = nullptr;
    return;
  }
  if (gnutls_priority_set(session_, credentials.priorities()) != GNUTLS_E_SUCCESS ||
      gnutls_credentials_set(session_, GNUTLS_CRD_CERTIFICATE, credentials.certificate()) !=
          GNUTLS_E_SUCCESS) {
    gnutls_deinit(session_);
    // Null makes ok() false and keeps the destructor from freeing the session a second time.
    session_ = nullptr;
    return;
  }
  gnutls_transport_set_int(session_, fd);
  // The HTTP library's idle timeout bounds the handshake as it bounds a head.
  gnutls_handshake_set_timeout(session_, 0);
}

TlsSession::~TlsSession() {
  if (session_ != nullptr) gnutls_deinit(session_);
}

TlsSession::Step TlsSession::Handshake() {
  if (established_) return Step::kDone;
  int r;
  // A warning alert does not end the handshake.
  do {
    r = gnutls_handshake(session_);
  } while (r < 0 && r != GNUTLS_E_AGAIN && r != GNUTLS_E_INTERRUPTED && !gnutls_error_is_fatal(r));
  if (r == GNUTLS_E_SUCCESS) {
    established_ = true;
    return Step::kDone;
  }
  return r == GNUTLS_E_AGAIN || r == GNUTLS_E_INTERRUPTED ? Step::kAgain : Step::kFailed;
}

bool TlsSession::wants_write() const { return gnutls_record_get_direction(session_) == 1; }

ssize_t TlsSession::Read(char* buf, size_t size) {
  const ssize_t n = gnutls_record_recv(session_, buf, size);
  if (n >= 0) return n;
  if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) return -1;
  // Most clients close without a close_notify: that is their end, not a fault.
  if (n == GNUTLS_E_PREMATURE_TERMINATION) return 0;
  return -2;
}

ssize_t TlsSession::Write(const char* data, size_t size) {
  // GnuTLS holds on to a record it could not send and wants the same size again: after 100 bytes
  // met "again", an offer of 300 is cut to 100, and the caller brings the other 200 next.
  const size_t offered = pending_ > 0 ? std::min(pending_, size) : size;
  const ssize_t n = gnutls_record_send(session_, data, offered);
  if (n > 0) {
    pending_ = 0;
    return n;
  }
  if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) {
    pending_ = offered;
    return -1;
  }
  return -2;
}

void TlsSession::Bye() {
  // Sends the close notice without waiting for the client's; the result is ignored, so this is a
  // best effort.
  if (established_) gnutls_bye(session_, GNUTLS_SHUT_WR);
}

}  // namespace kova::host
