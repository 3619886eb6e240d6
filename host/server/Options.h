// The host's command line.
#pragma once

#include <string>
#include <vector>

#include "ServerLimits.h"

namespace kova::host {

struct HostOptions {
  std::vector<std::string> modules;  // empty: the installed module (DefaultModulePath)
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
  bool create_store = false;  // make the store when it does not exist
  bool access_log = false;    // one line per request on stderr
  bool help = false;          // print the usage and stop
  bool version = false;       // print the versions and stop
};

// Parses the arguments (every option of kOptionTable). With --help or
// --version nothing else is required. Returns false with a one-line reason
// in *error.
bool ParseOptions(const std::vector<std::string>& args, HostOptions* options, std::string* error);

// The one-line usage, for usage errors.
extern const char* const kUsage;

// The full usage: the synopsis and one line per option.
std::string HelpText();

}  // namespace kova::host
