/*
 * Runs the client side of a GnuTLS session over the caller's socket: the constructor does the
 * whole handshake and leaves the outcome in ok_, and Send, Recv and Pending refuse to touch the
 * session unless it is true.
 */
#include "TlsClient.h"

namespace kova::test::raw {

TlsClient::TlsClient(int fd) {
  if (gnutls_certificate_allocate_credentials(&credentials_) != GNUTLS_E_SUCCESS) {
    credentials_ = nullptr;
    return;
  }
  if (gnutls_init(&session_, GNUTLS_CLIENT | GNUTLS_NO_SIGNAL) != GNUTLS_E_SUCCESS) {
    session_ = nullptr;
    return;
  }
  if (gnutls_set_default_priority(session_) != GNUTLS_E_SUCCESS ||
      gnutls_credentials_set(session_, GNUTLS_CRD_CERTIFICATE, credentials_) != GNUTLS_E_SUCCESS) {
    return;
  }
  gnutls_transport_set_int(session_, fd);
  gnutls_handshake_set_timeout(session_, 10000);
  int r;
  do {
    // A non-fatal result, such as a warning alert or an interrupted call, only means that the
    // handshake must be called again.
    r = gnutls_handshake(session_);
  } while (r < 0 && !gnutls_error_is_fatal(r));
  ok_ = r == GNUTLS_E_SUCCESS;
}

TlsClient::~TlsClient() {
  // The session goes first because it refers to the credentials.
  if (session_ != nullptr) gnutls_deinit(session_);
  if (credentials_ != nullptr) gnutls_certificate_free_credentials(credentials_);
}

ssize_t TlsClient::Send(const char* data, size_t size) {
  if (!ok_) return -1;
  ssize_t n;
  do {
    n = gnutls_record_send(session_, data, size);
  } while (n == GNUTLS_E_INTERRUPTED || n == GNUTLS_E_AGAIN);
  return n;
}

ssize_t TlsClient::Recv(char* buf, size_t size) {
  if (!ok_) return -1;
  ssize_t n;
  do {
    n = gnutls_record_recv(session_, buf, size);
  } while (n == GNUTLS_E_INTERRUPTED || n == GNUTLS_E_AGAIN);
  return n;
}

bool TlsClient::Pending() const { return ok_ && gnutls_record_check_pending(session_) > 0; }

}  // namespace kova::test::raw
