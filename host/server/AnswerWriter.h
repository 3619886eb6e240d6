// Every answer the host sends is made here, once: JSON texts written with
// "success" first, the page's built-in files, and on each of them the
// security headers.
#pragma once

#include <json/value.h>

#include <string>

#include "MhdHandles.h"
#include "WebAsset.h"

namespace kova::host {

// {"success": true, "data": D} or {"success": false, "error": E}, compact,
// written straight from `payload` (no copy of the tree).
std::string WriteReply(bool success, const Json::Value& payload);
// {"success": false, "error": {"message": M}}.
std::string WriteRefusal(const std::string& message);
// Any other JSON value, compact.
std::string WriteJson(const Json::Value& value);

struct Answer {
  int status = 500;
  std::string json;                 // the body, when not a file
  const WebAsset* file = nullptr;   // a built-in file (static), else null
  const char* allow = nullptr;      // the Allow header of a 405, or null
  bool close = false;               // close the connection after it
};

Answer JsonAnswer(int status, std::string json);
Answer RefusalAnswer(int status, const std::string& message);
Answer FileAnswer(const WebAsset& file);

// The whole HTTP/1.1 text of a JSON refusal with the security headers, for
// a connection refused before the library read its request; it ends with
// "Connection: close". An answer to HEAD announces the body but leaves it off.
std::string WriteRawRefusal(int status, const std::string& message, bool head_request);

// The library's response for `answer`, with the security headers: a strict
// Content-Security-Policy (only the host's own files; no inline script or
// style; no framing), nosniff, no framing and no referrer. Null when memory
// ran out.
ResponsePtr MakeResponse(const Answer& answer);

}  // namespace kova::host
