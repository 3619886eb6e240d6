// A test CA and a server certificate it signed for 127.0.0.1 and localhost,
// made with openssl in a test's folder.
#pragma once

#include <string>

#include "TempDir.h"

namespace kova::test {

struct Certificates {
  explicit Certificates(const TempDir& dir);
  std::string ca, cert, key;  // paths; the key file is mode 600
  bool made = false;          // openssl made them all
};

}  // namespace kova::test
