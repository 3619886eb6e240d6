// Running commands in a private mount namespace (`unshare -m`, root only),
// with test files bind-mounted over system paths such as /etc/group: the
// commands see the test's files, the machine keeps its own.
#pragma once

#include <string>
#include <vector>

#include "TempStore.h"

namespace kova::test {

struct BindMount {
  std::string source;
  std::string target;  // must exist
};

// "" when a private mount namespace can be made here; otherwise why not, for
// the skip message.
std::string WhyNoMountNamespace();

// Runs `script` with /bin/sh inside a new private mount namespace, after
// bind-mounting each source over its target in order. The mounts end with
// the namespace.
CliResult RunWithMounts(const std::vector<BindMount>& mounts, const std::string& script);

// `text` single-quoted for sh.
std::string ShellQuoted(const std::string& text);

}  // namespace kova::test
