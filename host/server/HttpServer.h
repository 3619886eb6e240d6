// The HTTP face of the host: /healthz, the page, /openapi.json and
// /api/{api}/{version}/{method}, on libmicrohttpd. Event loops (EventLoop.h)
// accept connections, judge their framing and read requests; a connection
// waiting for bytes holds no worker. A complete API request goes to a
// bounded pool of workers that call the module while its connection is
// suspended.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Router.h"
#include "ServerLimits.h"
#include "Token.h"

namespace kova::host {

struct ServerSettings {
  std::shared_ptr<const TokenKeeper> tokens;  // the bearer tokens /api/ requests may carry
  int threads = kDefaultThreads;
  int max_connections = kDefaultMaxConnections;
  int max_per_address = kDefaultMaxPerAddress;
  int idle_timeout_s = kIdleTimeoutSeconds;
  std::vector<std::string> allowed_hosts;  // Host names besides the listen address and localhost
  std::string tls_cert;  // PEM text; empty serves plain HTTP
  std::string tls_key;   // PEM text
  // Plain HTTP on an address that is not loopback is refused unless set.
  bool insecure_listen = false;
  bool access_log = false;  // one line per request on stderr (AccessLog.h)
};

// The HTTP library and its version ("GNU libmicrohttpd 0.9.75").
std::string HttpLibraryVersion();

class HttpServer {
 public:
  // `router` must outlive the server.
  HttpServer(const Router& router, ServerSettings settings);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Opens the listening socket and sets the server up on it (TLS included);
  // false with a one-line reason in *error.
  bool Bind(const std::string& host, int port, std::string* error);
  // The bound port (useful after binding port 0).
  int port() const;
  // Whether the bound address is loopback only.
  bool loopback() const;
  // Serves until Stop(), then answers the requests in progress and returns;
  // false when serving could not start.
  bool Run();
  // Asks Run to return. Safe from any thread; a Stop before Run makes Run
  // return at once.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kova::host
