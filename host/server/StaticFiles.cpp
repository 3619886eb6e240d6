/*
 * Looks a request path up by exact comparison along the built-in asset table.
 */
#include "StaticFiles.h"

namespace kova::host {

const WebAsset* FindStaticFile(std::string_view path) {
  for (size_t i = 0; i < kWebAssetCount; ++i) {
    if (path == kWebAssets[i].path) return &kWebAssets[i];
  }
  return nullptr;
}

}  // namespace kova::host
