// Strict HTTP/1.1 framing, judged on the head as libmicrohttpd parsed it and
// before a byte of the body is read. The library is lenient where other
// parsers differ (a space before the colon names another header; repeated
// lengths, a length beside chunked, or an unknown transfer coding are read
// its own way): every such head is refused with 400 and its connection
// closed, so no two readers of a byte stream can disagree on where a request
// ends.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kova::host {

struct HeaderField {
  std::string_view name;
  std::string_view value;
};

struct Framing {
  const char* refusal = nullptr;  // null: the head is sound; else the 400's message
  bool chunked = false;           // the body is chunked
  uint64_t content_length = 0;    // the body's length when not chunked
  bool has_host = false;
  std::string_view host;          // the Host header's value
  std::string_view authorization; // "" when absent

  // A body follows the head.
  bool has_body() const { return chunked || content_length > 0; }
};

// RFC 9110 token characters only, at least one (a header name, a method).
bool IsToken(std::string_view text);

// Judges a head: `method` and `version` as on the request line, `headers` in
// the order sent. Refuses a header name that is not a token (white space or
// control bytes in it), more than one Content-Length, Transfer-Encoding or
// Host, a Content-Length that is not plain decimal digits, a Transfer-Encoding
// other than "chunked", both a length and chunked, a body on GET or HEAD, and
// an HTTP/1.1 head without Host. Values are taken as sent, never decoded.
Framing JudgeFraming(std::string_view method, std::string_view version,
                     const std::vector<HeaderField>& headers);

}  // namespace kova::host
