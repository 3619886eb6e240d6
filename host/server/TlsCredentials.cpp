/*
 * Loads the certificate, key and protocol choice into GnuTLS handles that the destructor frees.
 * Load gives up at the first refusal, and the half-built object then frees what it had got; a null
 * handle marks a part that was not made. Sessions point to the certificate credentials, so these
 * must outlive them.
 */
#include "TlsCredentials.h"

namespace kova::host {

namespace {

// TLS 1.2 and 1.3 only, GnuTLS's default ciphers otherwise.
constexpr const char* kTlsPriorities = "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2";

// Borrows the text without copying, so the string must outlive the datum. The cast is needed
// because GnuTLS's field is not const.
gnutls_datum_t Datum(const std::string& text) {
  return {reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
          static_cast<unsigned int>(text.size())};
}

}  // namespace

std::unique_ptr<TlsCredentials> TlsCredentials::Load(const std::string& cert_pem,
                                                     const std::string& key_pem,
                                                     std::string* error) {
  std::unique_ptr<TlsCredentials> c(new TlsCredentials());
  *error = "cannot serve HTTPS (certificate or key refused)";
  if (gnutls_certificate_allocate_credentials(&c->certificate_) != GNUTLS_E_SUCCESS) {
    c->certificate_ = nullptr;
    return nullptr;
  }
  const gnutls_datum_t cert = Datum(cert_pem);
  const gnutls_datum_t key = Datum(key_pem);
  if (gnutls_certificate_set_x509_key_mem(c->certificate_, &cert, &key, GNUTLS_X509_FMT_PEM) < 0) {
    return nullptr;
  }
  if (gnutls_priority_init(&c->priorities_, kTlsPriorities, nullptr) != GNUTLS_E_SUCCESS) {
    c->priorities_ = nullptr;
    return nullptr;
  }
  // The reason was set beforehand for all the early returns; success takes it back.
  error->clear();
  return c;
}

TlsCredentials::~TlsCredentials() {
  if (priorities_ != nullptr) gnutls_priority_deinit(priorities_);
  if (certificate_ != nullptr) gnutls_certificate_free_credentials(certificate_);
}

}  // namespace kova::host
