// A TLS client over a connected blocking socket, for tests that send raw
// request bytes over HTTPS. It trusts any certificate: these tests judge
// what the server does with the bytes, not who the server is.
#pragma once

#include <gnutls/gnutls.h>
#include <sys/types.h>

#include <cstddef>

namespace kova::test::raw {

class TlsClient {
 public:
  // Handshakes on `fd` (not owned; it must outlive the client).
  explicit TlsClient(int fd);
  ~TlsClient();
  TlsClient(const TlsClient&) = delete;
  TlsClient& operator=(const TlsClient&) = delete;

  // The handshake succeeded.
  bool ok() const { return ok_; }
  // As send() and recv(): <= 0 at the end or on an error.
  ssize_t Send(const char* data, size_t size);
  ssize_t Recv(char* buf, size_t size);
  // Bytes read from the socket already and not yet taken by Recv.
  bool Pending() const;

 private:
  gnutls_certificate_credentials_t credentials_ = nullptr;
  gnutls_session_t session_ = nullptr;
  bool ok_ = false;
};

}  // namespace kova::test::raw
