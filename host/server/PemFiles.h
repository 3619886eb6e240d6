// The TLS certificate and key files given on the command line.
#pragma once

#include <string>

namespace kova::host {

// Reads the certificate chain (PEM) at `cert_path` and the private key (PEM)
// at `key_path`. The key file must be a private file (PrivateFiles.h), as
// the token file, and is never opened through a symlink. False with a
// one-line reason in *error.
bool ReadTlsFiles(const std::string& cert_path, const std::string& key_path, std::string* cert,
                  std::string* key, std::string* error);

}  // namespace kova::host
