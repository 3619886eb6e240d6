// The bind password, read from ldap.secret_file and wiped from memory when
// its holder goes. The file must belong to this process's user and grant
// nothing to group or others, like the host's token file.
#pragma once

#include <string>

#include "ldap/Outcome.h"

namespace kova::accounts {

class Secret {
 public:
  Secret() = default;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  ~Secret();

  // Reads `path`; one trailing newline is not part of the password. Refused
  // (kSettings, naming the path but never the content): a file that is not
  // a regular file, is a symbolic link, is not ours, is open to group or
  // others, is empty, or is larger than 4 KiB.
  Outcome Read(const std::string& path);
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace kova::accounts
