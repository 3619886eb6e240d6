// The administration page, its scripts and styles, and /openapi.json: a fixed
// set of files built into the host, open without a token. Request paths are
// looked up exactly in that set and never mapped to the file system, so there
// is no directory listing and no way out of the set.
#pragma once

#include <string>

namespace httplib {
struct Response;
}

namespace kova::host {

// Headers sent with every answer of the host: a strict Content-Security-Policy
// (only the host's own files; no inline script or style; no framing), nosniff,
// and no referrer.
void AddSecurityHeaders(httplib::Response& res);

// When `path` is one of the files: answers it (GET, HEAD) or 405 (any other
// method) and returns true. Otherwise leaves `res` alone and returns false.
bool ServeStaticFile(const std::string& method, const std::string& path, httplib::Response& res);

}  // namespace kova::host
