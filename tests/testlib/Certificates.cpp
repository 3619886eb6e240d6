/*
 * Runs the openssl command line in the given folder to make a throwaway CA and a server
 * certificate signed by it, and records in `made` whether the whole chain succeeded.
 */
#include "Certificates.h"

#include <cstdlib>

namespace kova::test {

Certificates::Certificates(const TempDir& dir)
    : ca(dir.Join("ca.pem")), cert(dir.Join("cert.pem")), key(dir.Join("key.pem")) {
  // The `&&` links stop at the first failure, since signing needs both the CA pair and cert.csr.
  // The subjectAltName enters through san.ext at the signing step.
  const std::string make =
      "cd '" + dir.path() + "' && "
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=kova-test-ca "
      "-keyout ca-key.pem -out ca.pem && "
      "openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout key.pem -out cert.csr && "
      "printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\n' > san.ext && "
      "openssl x509 -req -in cert.csr -CA ca.pem -CAkey ca-key.pem -CAcreateserial -days 2 "
      "-extfile san.ext -out cert.pem && chmod 600 key.pem";
  made = std::system(("(" + make + ") >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace kova::test
