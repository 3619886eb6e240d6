#include "Options.h"

namespace kova::host {

const char* const kUsage =
    "usage: kova-webapi-host --module PATH [--module PATH...] --store FILE --root DIR "
    "[--listen HOST:PORT] --token-file FILE [--lock-wait-ms N] [--threads N] "
    "[--max-connections N] [--max-per-address N] [--allowed-host NAME...] "
    "[--tls-cert FILE --tls-key FILE] [--insecure-listen] [--bench-floor]";

namespace {

// A plain decimal number within [lo, hi]: no sign, no spaces, no suffix.
bool ParseNumber(const std::string& text, long lo, long hi, int* out) {
  if (text.empty() || text.size() > 9) return false;
  long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, HostOptions* options, std::string* error) {
  HostOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    // The options without a value.
    if (name == "--bench-floor") {
      o.bench_floor = true;
      continue;
    }
    if (name == "--insecure-listen") {
      o.insecure_listen = true;
      continue;
    }
    static const char* const kKnown[] = {
        "--module", "--store", "--root", "--token-file", "--listen", "--lock-wait-ms", "--threads",
        "--max-connections", "--max-per-address", "--allowed-host", "--tls-cert", "--tls-key"};
    bool known = false;
    for (const char* k : kKnown) known = known || name == k;
    if (!known) {
      *error = "unknown option " + name;
      return false;
    }
    if (i + 1 >= args.size()) {
      *error = "missing value for " + name;
      return false;
    }
    const std::string& value = args[++i];
    if (name == "--module") {
      o.modules.push_back(value);
    } else if (name == "--store") {
      o.store = value;
    } else if (name == "--root") {
      o.root = value;
    } else if (name == "--token-file") {
      o.token_file = value;
    } else if (name == "--listen") {
      const size_t colon = value.rfind(':');
      if (colon == std::string::npos || colon == 0 ||
          !ParseNumber(value.substr(colon + 1), 1, 65535, &o.listen_port)) {
        *error = "bad --listen value (want HOST:PORT): " + value;
        return false;
      }
      o.listen_host = value.substr(0, colon);
      // "[::1]:8080" names an IPv6 address.
      if (o.listen_host.size() > 2 && o.listen_host.front() == '[' && o.listen_host.back() == ']') {
        o.listen_host = o.listen_host.substr(1, o.listen_host.size() - 2);
      }
    } else if (name == "--lock-wait-ms") {
      if (!ParseNumber(value, 0, 3600000, &o.lock_wait_ms)) {
        *error = "bad --lock-wait-ms value (want 0 to 3600000): " + value;
        return false;
      }
    } else if (name == "--threads") {
      if (!ParseNumber(value, 1, 1024, &o.threads)) {
        *error = "bad --threads value (want 1 to 1024): " + value;
        return false;
      }
    } else if (name == "--max-connections") {
      if (!ParseNumber(value, 1, 65536, &o.max_connections)) {
        *error = "bad --max-connections value (want 1 to 65536): " + value;
        return false;
      }
    } else if (name == "--max-per-address") {
      if (!ParseNumber(value, 1, 65536, &o.max_per_address)) {
        *error = "bad --max-per-address value (want 1 to 65536): " + value;
        return false;
      }
    } else if (name == "--allowed-host") {
      if (value.empty() || value.find_first_of(" \t/:[]") != std::string::npos) {
        *error = "bad --allowed-host value (want a host name or IPv4 address): " + value;
        return false;
      }
      o.allowed_hosts.push_back(value);
    } else if (name == "--tls-cert") {
      o.tls_cert = value;
    } else if (name == "--tls-key") {
      o.tls_key = value;
    }
  }
  if (o.modules.empty()) {
    *error = "no --module given";
  } else if (o.store.empty()) {
    *error = "no --store given";
  } else if (o.root.empty()) {
    *error = "no --root given";
  } else if (o.token_file.empty()) {
    *error = "no --token-file given";
  } else if (o.tls_cert.empty() != o.tls_key.empty()) {
    *error = "--tls-cert and --tls-key go together";
  } else {
    *options = std::move(o);
    return true;
  }
  return false;
}

}  // namespace kova::host
