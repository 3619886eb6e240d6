// The names the host answers to in a request's Host header: its listen
// address (with 127.0.0.1 and ::1 when that is every address), "localhost",
// and the names given with --allowed-host. A page from
// another site that made its own name resolve to this machine (DNS
// rebinding) sends that name, and is refused with 421 before anything else.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kova::host {

class HostNames {
 public:
  HostNames(const std::string& listen_host, const std::vector<std::string>& allowed);

  // True when `host` ("name", "name:port", "[v6]" or "[v6]:port") names one
  // of them, letters compared without case. Any port is accepted: a name the
  // host does not know is what marks a foreign page.
  bool Allows(std::string_view host) const;

 private:
  std::vector<std::string> names_;  // lower case, IPv6 without brackets
};

}  // namespace kova::host
