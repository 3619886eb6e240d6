/*
 * Walks the headers once, counting those that decide where a body ends, which host is meant or who
 * calls, and stops at the first fault. Rules that join several headers, or a header and the
 * request line, wait until the walk is over. The result holds either a refusal message or the
 * values gathered.
 */
#include "RequestFraming.h"

#include <strings.h>

namespace kova::host {

namespace {

// More digits than any length below 2^63 has.
constexpr size_t kMaxLengthDigits = 18;

// The sizes are compared first because a string_view has no closing null and a mere prefix must
// not match.
bool Is(std::string_view name, const char* want) {
  size_t n = 0;
  while (want[n] != '\0') ++n;
  return name.size() == n && strncasecmp(name.data(), want, n) == 0;
}

// Eighteen digits reach at most 999999999999999999, so v cannot overflow. A longer text is refused
// even if its extra digits are leading zeros.
bool ParseLength(std::string_view text, uint64_t* out) {
  if (text.empty() || text.size() > kMaxLengthDigits) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  *out = v;
  return true;
}

Framing Refuse(const char* message) {
  Framing f;
  f.refusal = message;
  return f;
}

}  // namespace

bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    (c != '\0' && std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) !=
                                      std::string_view::npos);
    if (!ok) return false;
  }
  return true;
}

Framing JudgeFraming(std::string_view method, std::string_view version,
                     const std::vector<HeaderField>& headers) {
  Framing f;
  int lengths = 0, codings = 0, hosts = 0, authorizations = 0;
  for (const HeaderField& h : headers) {
    if (!IsToken(h.name)) return Refuse("malformed header name");
    if (Is(h.name, "Content-Length")) {
      if (++lengths > 1) return Refuse("more than one Content-Length");
      if (!ParseLength(h.value, &f.content_length)) return Refuse("malformed Content-Length");
    } else if (Is(h.name, "Transfer-Encoding")) {
      if (++codings > 1) return Refuse("more than one Transfer-Encoding");
      if (!Is(h.value, "chunked")) return Refuse("unsupported Transfer-Encoding");
      f.chunked = true;
    } else if (Is(h.name, "Host")) {
      if (++hosts > 1) return Refuse("more than one Host");
      f.has_host = true;
      f.host = h.value;
    } else if (Is(h.name, "Authorization")) {
      // Two would leave the token check to whichever one the reader takes.
      if (++authorizations > 1) return Refuse("more than one Authorization");
      // Like host, this is a view into the caller's header storage, which must outlive the
      // Framing.
      f.authorization = h.value;
    }
  }
  // Tested after the loop because the two headers may come in either order.
  if (lengths > 0 && f.chunked) return Refuse("both Content-Length and Transfer-Encoding");
  // "Content-Length: 0" on a GET passes, since has_body() is then false.
  if ((method == "GET" || method == "HEAD") && f.has_body()) {
    return Refuse("a body on GET or HEAD");
  }
  if (version == "HTTP/1.1" && !f.has_host) return Refuse("no Host header");
  return f;
}

}  // namespace kova::host
