/*
 * Turns a request head into either a refusal or the function to call, checking the token before
 * anything about the path, so a caller without one cannot learn which methods exist. The caller's
 * name is copied into the verdict.
 */
#include "RequestGate.h"


namespace kova::host {

namespace {

Verdict Refuse(int status, const char* message) {
  Verdict v;
  v.status = status;
  v.message = message;
  return v;
}

}  // namespace

bool IsApiPath(const std::string& path) { return path.compare(0, 5, "/api/") == 0; }

// The path must already have passed IsApiPath, as its first five characters are cut off unchecked.
Verdict JudgeApiHead(const Router& router, const TokenSet& tokens, const RequestHead& head) {
  const std::string* caller = tokens.Caller(head.authorization);
  if (caller == nullptr) return Refuse(401, "missing or wrong bearer token");
  if (head.method != "POST") return Refuse(405, "only POST is served here");

  // "/api/" api "/" version "/" method, each part non-empty.
  const std::string rest = head.path.substr(5);
  // For "/api/x/1/m" rest is "x/1/m", a is 1 and b is 3. "x//m" gives b == a + 1 and is refused.
  const size_t a = rest.find('/');
  const size_t b = a == std::string::npos ? a : rest.find('/', a + 1);
  if (a == std::string::npos || b == std::string::npos || a == 0 || b == a + 1 ||
      b + 1 == rest.size() || rest.find('/', b + 1) != std::string::npos) {
    return Refuse(404, "no such api, version or method");
  }
  const std::string api = rest.substr(0, a);
  const std::string version = rest.substr(a + 1, b - a - 1);
  const std::string method = rest.substr(b + 1);
  APIEntryFunc func = router.Find(api, version, method);
  if (func == nullptr) return Refuse(404, "no such api, version or method");

  // Only a declared length can be judged here.
  if (head.has_length && head.content_length > kMaxBodyBytes) {
    return Refuse(413, "body over 1 MiB");
  }
  Verdict v;
  v.func = func;
  v.name = api + "/" + version + "/" + method;
  v.caller = *caller;
  return v;
}

}  // namespace kova::host
