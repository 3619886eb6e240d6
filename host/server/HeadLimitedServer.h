// cpp-httplib's server with bounds on reading a request. The library keeps
// every header line a client sends, with no limit on their number, before
// anything of ours runs (the token is judged only after the head), and its
// read timeout restarts with every byte. A client could grow the host
// without end, or hold a worker for ever by sending a byte now and then.
// Here the head of each request may take at most `max_head_bytes` (400
// beyond), and the whole request must arrive within `max_read_ms` of its
// first byte (the connection is closed otherwise).
#pragma once

#include <httplib.h>

#include <cstddef>

namespace kova::host {

class HeadLimitedServer : public httplib::Server {
 public:
  HeadLimitedServer(size_t max_head_bytes, int max_read_ms)
      : max_head_bytes_(max_head_bytes), max_read_ms_(max_read_ms) {}

  // Lets the bound socket queue SOMAXCONN connections instead of the
  // library's 5: past a full queue the kernel settles connections by SYN
  // cookie, and such a connection can lose its request (the client sees it
  // closed unanswered). Call after a successful bind.
  void WidenBacklog();

 private:
  // Serves one connection, request after request (keep-alive), like the
  // library's own loop, but reading through a stream that counts the head.
  bool process_and_close_socket(socket_t sock) override;

  size_t max_head_bytes_;
  int max_read_ms_;
};

}  // namespace kova::host
