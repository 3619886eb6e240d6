#include "StaticFiles.h"

#include <httplib.h>
#include <json/writer.h>

#include <cstring>

#include "Router.h"
#include "WebAsset.h"

namespace kova::host {

namespace {

constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; object-src 'none'; frame-ancestors 'none'; base-uri 'none'; "
    "form-action 'self'";

const WebAsset* Find(const std::string& path) {
  for (size_t i = 0; i < kWebAssetCount; ++i) {
    if (path == kWebAssets[i].path) return &kWebAssets[i];
  }
  return nullptr;
}

}  // namespace

void AddSecurityHeaders(httplib::Response& res) {
  res.set_header("Content-Security-Policy", kContentSecurityPolicy);
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("Referrer-Policy", "no-referrer");
}

bool ServeStaticFile(const std::string& method, const std::string& path, httplib::Response& res) {
  const WebAsset* asset = Find(path);
  if (asset == nullptr) return false;
  AddSecurityHeaders(res);
  if (method != "GET" && method != "HEAD") {
    res.status = 405;
    res.set_header("Allow", "GET, HEAD");
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    res.set_content(Json::writeString(writer, RefusalBody("method not allowed")), "application/json");
    return true;
  }
  res.status = 200;
  // A new version of the page is picked up at the next load.
  res.set_header("Cache-Control", "no-cache");
  res.set_content(asset->data, asset->size, asset->content_type);
  return true;
}

}  // namespace kova::host
