// Owning handles for libmicrohttpd's objects: each is released on every path
// by its destructor.
#pragma once

#include <microhttpd.h>

#include <memory>

namespace kova::host {

// Stopping the daemon closes its connections and its listening socket.
struct DaemonStop {
  void operator()(MHD_Daemon* d) const { MHD_stop_daemon(d); }
};
using DaemonPtr = std::unique_ptr<MHD_Daemon, DaemonStop>;

// A response is reference-counted by the library: queueing takes a reference
// of its own, so the creator's handle is always released.
struct ResponseFree {
  void operator()(MHD_Response* r) const { MHD_destroy_response(r); }
};
using ResponsePtr = std::unique_ptr<MHD_Response, ResponseFree>;

}  // namespace kova::host
