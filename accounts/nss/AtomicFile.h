// Replaces a file so that every reader sees the old content or the new one,
// whole, even across a crash: a temporary beside it, written and fsynced,
// renamed over it, then the folder fsynced.
#pragma once

#include <sys/types.h>

#include <string>

#include "store/Status.h"

namespace kova::accounts::nss {

// Writes `content` to `path` with mode `mode`. On failure the old file is
// untouched and no temporary is left; KLIB_ERR_STORE with the step and errno.
Status ReplaceFile(const std::string& path, const std::string& content, mode_t mode);

}  // namespace kova::accounts::nss
