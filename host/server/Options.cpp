/*
 * Turns the command line into a HostOptions value and builds the help text. One table serves both:
 * it says which options exist, which take a value and what the help shows. Parsing looks each
 * argument up there, fetches a value if the row calls for one, and passes the pair to a chain of
 * comparisons that checks and stores it. Requirements that span options are tested after the last
 * argument. The result grows in a local object and is moved out only on success, so a failed parse
 * leaves the caller's options untouched.
 */
#include "Options.h"

namespace kova::host {

// A macro, since only string literals can be joined at compile time with the text that follows it
// in kUsage and HelpText.
#define KOVA_HOST_SYNOPSIS                                                                   \
  "usage: kova-webapi-host [--module PATH...] --store FILE|URI --root DIR --token-file FILE " \
  "[OPTION...]"

const char* const kUsage = KOVA_HOST_SYNOPSIS "  (--help for all)";

namespace {

// A row makes an option known and documented, no more: its effect needs a branch in Apply, which
// accepts a name it has no branch for and does nothing.
struct OptionRow {
  const char* name;
  const char* value;  // what the value is, for the help; null for a flag
  const char* help;
};

// Every option of the host, in the order the help lists them.
constexpr OptionRow kOptionTable[] = {
    {"--module", "PATH", "a module to serve; repeat for more (default: the installed "
                         "lib/kova/modules/KOVA.Core.Group.so)"},
    {"--store", "FILE|URI", "the account store: an SQLite file (make one with kova-accounts "
                            "--store FILE init) or a postgresql:// URI, its password from a "
                            "passfile or ~/.pgpass"},
    {"--create-store", nullptr, "make the store, with the built-in groups and users, when absent"},
    {"--root", "DIR", "the folder under which fixed system paths (/tmp/grouplock, ...) live"},
    {"--listen", "HOST:PORT", "the address to serve on (default 127.0.0.1:8080; [::1]:PORT for IPv6)"},
    {"--token-file", "FILE", "bearer tokens, one NAME TOKEN or TOKEN per line (made when absent; "
                             "SIGHUP rereads it)"},
    {"--lock-wait-ms", "N", "how long a lock call waits, 0 to 3600000 (default 5000)"},
    {"--threads", "N", "worker threads, 1 to 1024 (default 16)"},
    {"--max-connections", "N", "open connections at most, 1 to 65536 (default 1024)"},
    {"--max-per-address", "N", "open connections per client address, 1 to 65536 (default 64)"},
    {"--allowed-host", "NAME", "a Host name to answer besides the listen address and localhost "
                               "(repeatable)"},
    {"--tls-cert", "FILE", "serve HTTPS with this PEM certificate (with --tls-key)"},
    {"--tls-key", "FILE", "the PEM key of --tls-cert"},
    {"--insecure-listen", nullptr, "allow plain HTTP on an address that is not loopback"},
    {"--access-log", nullptr, "write one line per request to stderr"},
    {"--help", nullptr, "print this help and exit"},
    {"--version", nullptr, "print the versions of the host and its libraries and exit"},
};

// Names match exactly and whole: neither --threads=4 nor --thread is found.
const OptionRow* FindOption(const std::string& name) {
  for (const OptionRow& o : kOptionTable)
    if (name == o.name) return &o;
  return nullptr;
}

// A plain decimal number within [lo, hi]: no sign, no spaces, no suffix.
bool ParseNumber(const std::string& text, long lo, long hi, int* out) {
  // Nine digits reach 999999999 at most, which fits a 32-bit long, so the sum below cannot
  // overflow. Leading zeros count: 0000008080 has ten digits and is refused.
  if (text.empty() || text.size() > 9) return false;
  long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  // A refused number never reaches *out, which keeps its earlier value.
  if (v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

bool ParseListen(const std::string& value, HostOptions* o, std::string* error) {
  // The last colon splits, as an IPv6 address has colons of its own: in [::1]:8080 it is at index
  // 5, giving [::1] and 8080.
  const size_t colon = value.rfind(':');
  // npos has to be ruled out first: npos + 1 wraps to 0, and a bare 8080 would then pass as a
  // port. An empty host, an empty port and port 0 are refused as well.
  if (colon == std::string::npos || colon == 0 ||
      !ParseNumber(value.substr(colon + 1), 1, 65535, &o->listen_port)) {
    *error = "bad --listen value (want HOST:PORT): " + value;
    return false;
  }
  // The brackets only set the address apart from the port, and come off when both are there with
  // something between them: [::1] becomes ::1.
  o->listen_host = value.substr(0, colon);
  // "[::1]:8080" names an IPv6 address.
  if (o->listen_host.size() > 2 && o->listen_host.front() == '[' && o->listen_host.back() == ']')
    o->listen_host = o->listen_host.substr(1, o->listen_host.size() - 2);
  return true;
}

// Takes one option (and its value) into *o.
bool Apply(const std::string& name, const std::string& value, HostOptions* o, std::string* error) {
  if (name == "--module") {
    // Repeated modules add up, as allowed hosts do; a repeated option with a single value keeps
    // the last one.
    o->modules.push_back(value);
  } else if (name == "--store") {
    o->store = value;
  } else if (name == "--root") {
    o->root = value;
  } else if (name == "--token-file") {
    o->token_file = value;
  } else if (name == "--listen") {
    return ParseListen(value, o, error);
  } else if (name == "--lock-wait-ms") {
    if (!ParseNumber(value, 0, 3600000, &o->lock_wait_ms)) {
      *error = "bad --lock-wait-ms value (want 0 to 3600000): " + value;
      return false;
    }
  } else if (name == "--threads") {
    if (!ParseNumber(value, 1, 1024, &o->threads)) {
      *error = "bad --threads value (want 1 to 1024): " + value;
      return false;
    }
  } else if (name == "--max-connections") {
    if (!ParseNumber(value, 1, 65536, &o->max_connections)) {
      *error = "bad --max-connections value (want 1 to 65536): " + value;
      return false;
    }
  } else if (name == "--max-per-address") {
    if (!ParseNumber(value, 1, 65536, &o->max_per_address)) {
      *error = "bad --max-per-address value (want 1 to 65536): " + value;
      return false;
    }
  } else if (name == "--allowed-host") {
    // Names are given without a port, since any port is accepted in a Host header:
    // example.org:8080 is refused for its colon.
    if (value.empty() || value.find_first_of(" \t/:[]") != std::string::npos) {
      *error = "bad --allowed-host value (want a host name or IPv4 address): " + value;
      return false;
    }
    o->allowed_hosts.push_back(value);
  } else if (name == "--tls-cert") {
    o->tls_cert = value;
  } else if (name == "--tls-key") {
    o->tls_key = value;
  } else if (name == "--insecure-listen") {
    o->insecure_listen = true;
  } else if (name == "--create-store") {
    o->create_store = true;
  } else if (name == "--access-log") {
    o->access_log = true;
  } else if (name == "--help") {
    o->help = true;
  } else if (name == "--version") {
    o->version = true;
  }
  return true;
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, HostOptions* options, std::string* error) {
  HostOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    const OptionRow* row = FindOption(name);
    if (row == nullptr) {
      *error = "unknown option " + name;
      return false;
    }
    std::string value;
    if (row->value != nullptr) {
      if (i + 1 >= args.size()) {
        *error = "missing value for " + name;
        return false;
      }
      // The next argument is taken whatever it looks like, and skipped as a name: with --store
      // --root DIR the store becomes "--root", and DIR is then the unknown option.
      value = args[++i];
    }
    if (!Apply(name, value, &o, error)) return false;
  }
  // These two need no store, root or token file, so they leave before those are asked for. An
  // unknown option or a bad value has already failed by now, even beside --help.
  if (o.help || o.version) {
    *options = std::move(o);
    return true;
  }
  // Only the first unmet requirement is reported. An empty value counts as not given, and
  // comparing the two empty() results catches one TLS option without the other. A command line
  // without --module passes.
  if (o.store.empty()) {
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

std::string HelpText() {
  std::string text =
      KOVA_HOST_SYNOPSIS
      "\n\nServes the methods of web API modules over HTTP: POST "
      "/api/{api}/{version}/{method} with a bearer token, the administration page at /, "
      "/openapi.json and /healthz.\n\nOptions:\n";
  for (const OptionRow& o : kOptionTable) {
    std::string left = std::string("  ") + o.name;
    if (o.value) left += std::string(" ") + o.value;
    // Help texts start at column 26: "  --threads N" has 13 characters and gets 13 spaces. A left
    // part of 26 or more would run into its text, so the text moves to the next line, indented by
    // 26.
    if (left.size() < 26) left.resize(26, ' ');
    else left += "\n" + std::string(26, ' ');
    text += left + o.help + "\n";
  }
  text +=
      "\nSignals: SIGTERM or SIGINT stop it after the requests in progress; SIGHUP rereads the "
      "token file.\nExit status: 0 stopped, 1 could not start, 2 usage error or no store.\n";
  return text;
}

}  // namespace kova::host
