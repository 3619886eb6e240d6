// One file of the administration page, built into the host (the table is
// generated from web/ by EmbedFiles.cmake).
#pragma once

#include <cstddef>

namespace kova::host {

struct WebAsset {
  const char* path;          // the exact request path, e.g. "/js/main.js"
  const char* content_type;  // sent as Content-Type
  const char* data;          // the file's bytes; static
  size_t size;
};

extern const WebAsset kWebAssets[];
extern const size_t kWebAssetCount;

}  // namespace kova::host
