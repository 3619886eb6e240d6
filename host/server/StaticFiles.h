// The administration page, its scripts and styles, and /openapi.json: a fixed
// set of files built into the host, open without a token. Request paths are
// looked up exactly in that set and never mapped to the file system, so there
// is no directory listing and no way out of the set.
#pragma once

#include <string_view>

#include "WebAsset.h"

namespace kova::host {

// The built-in file served at `path`, or null. Static.
const WebAsset* FindStaticFile(std::string_view path);

}  // namespace kova::host
