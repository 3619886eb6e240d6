// `backup FILE` and `restore [--force] FILE`: copies of a live store.
#include <iostream>

#include "Commands.h"
#include "kova/accounts/Backup.h"

namespace kova::cli {

int BackupCommand(const StoreAccess& store, const Args& args, std::string* error) {
  // The dash test refuses a leading "-", so a mistyped option such as "--force" is not taken as
  // the name of the file to write.
  if (args.size() != 1 || args[0].rfind("-", 0) == 0) {
    *error = "backup needs one file to write";
    return kUsageError;
  }
  // False means a missing store is refused here, not created and then backed up as an empty one.
  if (int status = store.Open(false, error)) return status;
  if (int rc = kova::accounts::BackupStore(args[0], error)) return StatusFor(rc);
  return 0;
}

int RestoreCommand(const StoreAccess& store, const Args& args, std::string* error) {
  bool force = false;
  Args files;
  for (const std::string& arg : args) {
    if (arg == "--force") {
      force = true;
    } else {
      // An unknown option lands here too: "-x" alone fails the dash test below, and "-x FILE"
      // fails the count.
      files.push_back(arg);
    }
  }
  if (files.size() != 1 || files[0].rfind("-", 0) == 0) {
    *error = "restore needs one backup file (and --force to replace a store in use)";
    return kUsageError;
  }
  if (int status = OpenToReplace(store, force, "restore", error)) return status;
  if (int rc = kova::accounts::RestoreStore(files[0], error)) return StatusFor(rc);
  return 0;
}

}  // namespace kova::cli
