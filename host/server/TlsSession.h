// TLS ended by the host itself on one non-blocking client socket, so that
// the framing check sees the plaintext before the HTTP library does. Every
// call returns at once; "again" means the socket has no bytes or no room now.
#pragma once

#include <gnutls/gnutls.h>

#include <sys/types.h>

#include <cstddef>

#include "TlsCredentials.h"

namespace kova::host {

class TlsSession {
 public:
  // `fd` is not owned and must outlive the session.
  TlsSession(const TlsCredentials& credentials, int fd);
  ~TlsSession();
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;

  bool ok() const { return session_ != nullptr; }
  enum class Step { kDone, kAgain, kFailed };
  // Takes the handshake as far as the socket allows.
  Step Handshake();
  bool established() const { return established_; }
  // The last "again" waited for room to write rather than for bytes.
  bool wants_write() const;

  // Plaintext in: > 0 bytes, 0 at the end, -1 again, -2 on an error.
  ssize_t Read(char* buf, size_t size);
  // Plaintext out from `data`: bytes taken (> 0), -1 again, -2 on an error.
  // After "again" the same bytes must be offered again first.
  ssize_t Write(const char* data, size_t size);
  // Tells the client no more comes, as far as the socket takes it now.
  void Bye();

 private:
  gnutls_session_t session_ = nullptr;
  bool established_ = false;
  size_t pending_ = 0;  // the size of a write that met "again"
};

}  // namespace kova::host
