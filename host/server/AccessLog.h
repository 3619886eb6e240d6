// --access-log: one line per answered request on stderr,
//   2026-12-23T10:00:00.123Z 127.0.0.1:50412 POST /api/KOVA.Core.Group/1/list 200 1.204ms 512
// (time, client, method, path, status, duration, bytes of body sent). Never
// a header or a body, so never the token.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kova::host {

struct AccessRecord {
  int64_t time_ms = 0;        // when the request began (UTC ms since 1970)
  std::string client;         // "address:port"
  std::string method;
  std::string path;           // without the query
  int status = 0;
  int64_t duration_us = -1;   // -1 when unknown
  size_t bytes = 0;
};

// The line for `r`, ending in a newline. Bytes of the method and path outside
// printable ASCII, and '\', come out as \xNN, so a line is always one line.
std::string AccessLine(const AccessRecord& r);

// Writes AccessLine(r) to stderr in one write.
void WriteAccessLine(const AccessRecord& r);

}  // namespace kova::host
