// Judges an /api/ request by its head, before its body is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Router.h"
#include "ServerLimits.h"
#include "Token.h"

namespace kova::host {

struct RequestHead {
  std::string method;          // HTTP method
  std::string path;            // decoded path, without the query
  std::string authorization;   // "" when the header is absent
  bool has_length = false;     // a Content-Length header was sent
  uint64_t content_length = 0;
};

struct Verdict {
  int status = 0;              // 0: serve it; else the refusal's HTTP status
  std::string message;         // the refusal's message
  APIEntryFunc func = nullptr; // the row's entry when served
  std::string name;            // "api/version/method", for log lines
  std::string caller;          // the name of the request's token
};

// True for paths under "/api/".
bool IsApiPath(const std::string& path);

// The refusals in their order: 401 (no or wrong bearer token), 405 (not
// POST), 404 (not /api/{api}/{version}/{method} of a served row), 413
// (Content-Length over kMaxBodyBytes). Status 0 with the entry otherwise.
Verdict JudgeApiHead(const Router& router, const TokenSet& tokens, const RequestHead& head);

}  // namespace kova::host
