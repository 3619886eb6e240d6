#include <sys/stat.h>

#include <cerrno>

#include "Commands.h"
#include "kova/accounts/Setup.h"
#include "kova/klib_error.h"

namespace kova::cli {

int StatusFor(int rc) { return rc == KLIB_ERR_PARAM ? kBadInput : kStoreFailed; }

int StoreAccess::Open(bool create, std::string* error) const {
  struct stat st;
  // A server's database is made by its administrator; an empty one gets the
  // tables on first use.
  if (!create && !kova::accounts::IsServerStore(store) && ::stat(store.c_str(), &st) != 0 &&
      errno == ENOENT) {
    *error = "no store at " + store + "; make one with `kova-accounts --store " + store + " init`";
    return kStoreFailed;
  }
  if (int rc = kova::accounts::Setup(store, root, error)) return StatusFor(rc);
  return 0;
}

}  // namespace kova::cli
