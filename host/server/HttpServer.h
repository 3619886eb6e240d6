// The HTTP face of the host: /healthz and /api/{api}/{version}/{method}.
#pragma once

#include <memory>
#include <string>

#include "Router.h"
#include "Token.h"

namespace kova::host {

struct ServerSettings {
  std::shared_ptr<const TokenKeeper> tokens;  // the bearer tokens /api/ requests may carry
  int threads = 16;      // worker threads
  int io_timeout_s = 5;  // read and write timeout per connection
};

class HttpServer {
 public:
  // `router` must outlive the server.
  HttpServer(const Router& router, ServerSettings settings);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds the listening socket; false with a one-line reason in *error.
  bool Bind(const std::string& host, int port, std::string* error);
  // The bound port (useful after binding port 0).
  int port() const;
  // Serves until Stop(); returns false when serving could not start.
  bool Run();
  // Asks Run to return after the requests in progress. Safe from any thread;
  // a Stop before Run makes Run return at once.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kova::host
