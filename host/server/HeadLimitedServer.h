// cpp-httplib's server with a bound on the request head: the library keeps
// every header line a client sends, with no limit on their number, before
// anything of ours runs (the token is judged only after the head). A client
// could grow the host without end; here the head of each request may take at
// most `max_head_bytes` and is refused with 400 beyond that.
#pragma once

#include <httplib.h>

#include <cstddef>

namespace kova::host {

class HeadLimitedServer : public httplib::Server {
 public:
  explicit HeadLimitedServer(size_t max_head_bytes) : max_head_bytes_(max_head_bytes) {}

 private:
  // Serves one connection, request after request (keep-alive), like the
  // library's own loop, but reading through a stream that counts the head.
  bool process_and_close_socket(socket_t sock) override;

  size_t max_head_bytes_;
};

}  // namespace kova::host
