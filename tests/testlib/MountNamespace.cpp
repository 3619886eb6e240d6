/*
 * Joins the bind mounts and the caller's commands into one sh script and runs it under unshare, so
 * that both happen in the same new namespace.
 */
#include "MountNamespace.h"

#include <unistd.h>

namespace kova::test {

namespace {

constexpr const char* kUnshare = "/usr/bin/unshare";

}  // namespace

// A quote inside the text closes the string, adds an escaped quote and reopens it: a'b becomes
// 'a'\''b'.
std::string ShellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

std::string WhyNoMountNamespace() {
  if (geteuid() != 0) return "mount namespaces need root; run the tests as root (as CI does)";
  if (access(kUnshare, X_OK) != 0) return std::string(kUnshare) + " is missing (util-linux)";
  CliResult r = RunProgram(kUnshare, {"--mount", "--propagation", "private", "/bin/true"});
  if (r.status != 0) return "unshare --mount is not permitted here: " + r.err;
  return std::string();
}

CliResult RunWithMounts(const std::vector<BindMount>& mounts, const std::string& script) {
  std::string all = "set -e\n";
  for (const BindMount& m : mounts)
    all += "mount --bind " + ShellQuoted(m.source) + " " + ShellQuoted(m.target) + "\n";
  // Under "set -e" a failed mount ends the shell before `script` could run on the machine's own
  // files. It is off again for `script`, whose commands may fail.
  all += "set +e\n" + script;
  return RunProgram(kUnshare, {"--mount", "--propagation", "private", "/bin/sh", "-c", all});
}

}  // namespace kova::test
