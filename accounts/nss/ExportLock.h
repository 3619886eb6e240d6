// Exports of one file take turns, across threads and processes: an
// exclusive flock on "FILE.lock" beside it, held while the store is read and
// the file replaced, so the file always ends as the last writer read it.
#pragma once

#include <string>

#include "nss/UniqueFd.h"
#include "store/Status.h"

namespace kova::accounts::nss {

class ExportLock {
 public:
  // Waits until the lock is free; KLIB_ERR_STORE when the lock file cannot
  // be opened (it is made 0600, never followed when a symlink).
  Status Take(const std::string& export_file);

 private:
  UniqueFd fd_;  // closing it releases the lock
};

}  // namespace kova::accounts::nss
