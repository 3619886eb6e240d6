// The server's certificate, key and protocol versions for TLS, loaded once
// and shared by every connection's session (TlsSession.h).
#pragma once

#include <gnutls/gnutls.h>

#include <memory>
#include <string>

namespace kova::host {

class TlsCredentials {
 public:
  // From the PEM texts of the certificate chain and its key; null with a
  // one-line reason in *error when GnuTLS refuses them.
  static std::unique_ptr<TlsCredentials> Load(const std::string& cert_pem,
                                              const std::string& key_pem, std::string* error);
  ~TlsCredentials();
  TlsCredentials(const TlsCredentials&) = delete;
  TlsCredentials& operator=(const TlsCredentials&) = delete;

  gnutls_certificate_credentials_t certificate() const { return certificate_; }
  gnutls_priority_t priorities() const { return priorities_; }

 private:
  TlsCredentials() = default;
  gnutls_certificate_credentials_t certificate_ = nullptr;
  gnutls_priority_t priorities_ = nullptr;
};

}  // namespace kova::host
