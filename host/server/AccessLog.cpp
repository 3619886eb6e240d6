/*
 * Turns one finished request into a line of text and writes it to stderr. AccessLine builds the
 * whole line, with Escaped keeping spaces and line breaks out of the client, method and path so
 * that fields can be split at spaces. WriteAccessLine then pushes it out, going on after a partial
 * write.
 */
#include "AccessLog.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "kova/accounts/Events.h"

namespace kova::host {

namespace {

std::string Escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    // A space is escaped too: "a b" becomes a\x20b, still one field.
    if (c > 0x20 && c < 0x7f && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace

std::string AccessLine(const AccessRecord& r) {
  char duration[32] = "-";
  // 1204 microseconds print as 1.204ms and 5 as 0.005ms; a negative value keeps the "-".
  if (r.duration_us >= 0)
    std::snprintf(duration, sizeof duration, "%lld.%03lldms",
                  static_cast<long long>(r.duration_us / 1000),
                  static_cast<long long>(r.duration_us % 1000));
  return kova::accounts::FormatEventTime(r.time_ms) + " " + Escaped(r.client) + " " +
         Escaped(r.method) + " " + Escaped(r.path) + " " + std::to_string(r.status) + " " +
         duration + " " + std::to_string(r.bytes) + "\n";
}

void WriteAccessLine(const AccessRecord& r) {
  const std::string line = AccessLine(r);
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a log that cannot be written must not stop the answer
    done += static_cast<size_t>(n);
  }
}

}  // namespace kova::host
