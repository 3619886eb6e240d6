// The host's command line.
#pragma once

#include <string>
#include <vector>

namespace kova::host {

struct HostOptions {
  std::vector<std::string> modules;
  std::string store;
  std::string root;
  std::string listen_host = "127.0.0.1";
  int listen_port = 8080;
  std::string token_file;
  int lock_wait_ms = 5000;
  int threads = 16;
};

// Parses `kova-webapi-host --module PATH [--module PATH...] --store FILE
// --root DIR [--listen HOST:PORT] --token-file FILE [--lock-wait-ms N]
// [--threads N]`. Returns false with a one-line reason in *error.
bool ParseOptions(const std::vector<std::string>& args, HostOptions* options, std::string* error);

extern const char* const kUsage;

}  // namespace kova::host
