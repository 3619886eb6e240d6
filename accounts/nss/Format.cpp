/*
 * Builds single group and passwd lines by appending to the caller's text, and finds characters
 * that would break their fields.
 */
#include "nss/Format.h"

namespace kova::accounts::nss {

char UnfitCharacter(const std::string& text) {
  if (text.empty()) return ' ';
  for (char c : text)
    if (c == ':' || c == ',' || c == '\n' || c == '\0') return c;
  return 0;
}

// Group dev with gid 1000 and members ann and bob gives "dev:x:1000:ann,bob"; without members the
// line ends after the last colon.
void AppendGroupLine(const std::string& name, uint32_t gid,
                     const std::vector<const std::string*>& members, std::string* out) {
  out->append(name).append(":x:").append(std::to_string(gid)).push_back(':');
  for (size_t i = 0; i < members.size(); ++i) {
    if (i) out->push_back(',');
    out->append(*members[i]);
  }
  out->push_back('\n');
}

void AppendPasswdLine(const std::string& name, uint32_t uid, uint32_t gid,
                      const std::string& home_base, const std::string& shell, std::string* out) {
  out->append(name).append(":x:").append(std::to_string(uid)).push_back(':');
  out->append(std::to_string(gid)).append("::");
  // A base of "/" is dropped because the slash is added next: ann gets "/ann", not "//ann";
  // "/home" gives "/home/ann".
  if (home_base != "/") out->append(home_base);
  out->append("/").append(name).push_back(':');
  out->append(shell).push_back('\n');
}

}  // namespace kova::accounts::nss
