// The host's listening socket, opened by the host itself so that a taken
// port is a clear start-up error, the backlog is ours, and no other process
// can bind the same port beside it (SO_REUSEADDR only, never SO_REUSEPORT).
#pragma once

#include <string>

#include "Descriptor.h"

namespace kova::host {

struct ListenSocket {
  Descriptor fd;
  int port = 0;       // the bound port (the kernel's choice for port 0)
  bool ipv6 = false;
  bool loopback = false;  // bound to 127.0.0.0/8 or ::1 only
};

// Binds `host` (an IPv4 or IPv6 literal, or a name) and `port`, and listens
// with the backlog of ServerLimits.h. False with a one-line reason in *error.
// With `loopback_only`, an address outside loopback is refused before any
// bind, so the refusal never depends on whether the port is free.
bool OpenListenSocket(const std::string& host, int port, bool loopback_only, ListenSocket* out,
                      std::string* error);

}  // namespace kova::host
