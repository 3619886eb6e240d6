/*
 * Decides whether a request's Host value names this server. The constructor gathers the accepted
 * names once; each check then strips brackets and port from the value and compares the rest
 * without regard to case. Malformed values come out as an empty name, which is refused.
 */
#include "HostNames.h"

#include <strings.h>

namespace kova::host {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool AllDigits(std::string_view s) {
  if (s.empty() || s.size() > 5) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The name part of a Host value, "" when the value is malformed.
std::string_view NameOf(std::string_view host) {
  // Brackets keep an IPv6 address's colons apart from the port's: "[::1]:5000" has `close` at 4,
  // leaves ":5000" as the rest and yields "::1".
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return {};
    const std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && (rest.front() != ':' || !AllDigits(rest.substr(1)))) return {};
    return host.substr(1, close - 1);
  }
  const size_t colon = host.find(':');
  if (colon == std::string_view::npos) return host;
  // A bare "::1" ends here as malformed, since ":1" after its first colon is not all digits; so
  // does "name:" with an empty port.
  if (!AllDigits(host.substr(colon + 1))) return {};
  return host.substr(0, colon);
}

}  // namespace

HostNames::HostNames(const std::string& listen_host, const std::vector<std::string>& allowed) {
  names_.push_back(Lower(listen_host));
  names_.push_back("localhost");
  // Listening on every address includes loopback, whose addresses no
  // foreign page can name as its own.
  if (listen_host == "0.0.0.0" || listen_host == "::") {
    names_.push_back("127.0.0.1");
    names_.push_back("::1");
  }
  for (const std::string& name : allowed) names_.push_back(Lower(name));
}

bool HostNames::Allows(std::string_view host) const {
  const std::string_view name = NameOf(host);
  if (name.empty()) return false;
  for (const std::string& n : names_) {
    // Sizes are compared first because a view has no closing zero, and so that a mere prefix
    // cannot match.
    if (n.size() == name.size() && strncasecmp(n.data(), name.data(), n.size()) == 0) return true;
  }
  return false;
}

}  // namespace kova::host
