// The host's command line.
#pragma once

#include <string>
#include <vector>

#include "ServerLimits.h"

namespace kova::host {

struct HostOptions {
  std::vector<std::string> modules;
  std::string store;
  std::string root;
  std::string listen_host = "127.0.0.1";
  int listen_port = 8080;
  std::string token_file;
  int lock_wait_ms = 5000;
  int threads = kDefaultThreads;
  int max_connections = kDefaultMaxConnections;
  int max_per_address = kDefaultMaxPerAddress;
  std::vector<std::string> allowed_hosts;
  std::string tls_cert;  // both or neither
  std::string tls_key;
  bool insecure_listen = false;  // plain HTTP on an address that is not loopback
  bool bench_floor = false;  // serve the benchmark floor row (BenchFloor.h)
};

// Parses `kova-webapi-host --module PATH [--module PATH...] --store FILE
// --root DIR [--listen HOST:PORT] --token-file FILE [--lock-wait-ms N]
// [--threads N] [--max-connections N] [--max-per-address N]
// [--allowed-host NAME...] [--tls-cert FILE --tls-key FILE] [--insecure-listen]
// [--bench-floor]`. Returns false with a one-line reason in *error.
bool ParseOptions(const std::vector<std::string>& args, HostOptions* options, std::string* error);

extern const char* const kUsage;

}  // namespace kova::host
