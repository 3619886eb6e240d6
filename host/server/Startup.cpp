/*
 * Settles the module path, the store and the start-up line before serving. OpenStore checks the
 * options against what is on disk, then opens the store through the account library and fills it
 * only if it was absent. A failure comes back as an exit status with the reason in *error.
 */
#include "Startup.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "kova/accounts/Admin.h"
#include "kova/accounts/Setup.h"

namespace kova::host {

namespace {

constexpr int kCannotStart = 1;
constexpr int kUsageError = 2;

}  // namespace

// For /usr/bin/kova-webapi-host the last slash is at 8, giving /usr/bin, and the one before it at
// 4, giving the prefix /usr. Empty when the link cannot be read or holds fewer than two slashes.
std::string DefaultModulePath() {
  char exe[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "";
  std::string path(exe, static_cast<size_t>(n));
  const size_t bin = path.rfind('/');
  if (bin == std::string::npos) return "";
  const std::string bin_dir = path.substr(0, bin);
  const size_t prefix = bin_dir.rfind('/');
  if (prefix == std::string::npos) return "";
  return bin_dir.substr(0, prefix) + "/lib/kova/modules/KOVA.Core.Group.so";
}

int OpenStore(const HostOptions& options, std::string* error) {
  // A server's store is shared: made once with `kova-accounts init`, never
  // filled again by a host that starts.
  const bool server = kova::accounts::IsServerStore(options.store);
  if (server && options.create_store) {
    *error = "--create-store makes an SQLite file; make a PostgreSQL store once with "
             "`kova-accounts --store URI --root DIR init`";
    return kUsageError;
  }
  struct stat st;
  // Only ENOENT means absent; another stat failure, such as a forbidden directory, is left for
  // Setup to report.
  const bool absent = !server && ::stat(options.store.c_str(), &st) != 0 && errno == ENOENT;
  if (absent && !options.create_store) {
    *error = "no store at " + options.store + "; make one with `kova-accounts --store " +
             options.store + " init`";
    return kUsageError;
  }
  if (kova::accounts::Setup(options.store, options.root, error) != 0) {
    *error = "cannot open store " + options.store + ": " + *error;
    return kCannotStart;
  }
  // An absent store gets this far only with create_store set; one that existed before Setup is not
  // filled again.
  if (absent && kova::accounts::InitStore(error) != 0) {
    *error = "cannot fill the new store " + options.store + ": " + *error;
    return kCannotStart;
  }
  return 0;
}

std::string StartLine(const HostOptions& options, size_t methods, int port, bool tls) {
  // A colon marks an IPv6 address, bracketed to keep it apart from the port: ::1 and 8080 give
  // [::1]:8080.
  const bool v6 = options.listen_host.find(':') != std::string::npos;
  const std::string address = v6 ? "[" + options.listen_host + "]" : options.listen_host;
  return "serving " + std::to_string(methods) + " methods on " + address + ":" +
         std::to_string(port) + " (store " + options.store + ", root " + options.root + ", TLS " +
         (tls ? "on" : "off") + ")";
}

}  // namespace kova::host
