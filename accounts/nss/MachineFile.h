// The names and numbers in the machine's own group or passwd file, which
// NSS "files" answers before any export: an exported entry with the same
// name or number would never be seen.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "store/Status.h"

namespace kova::accounts::nss {

struct MachineEntries {
  std::string path;  // named in the reasons for leaving entries out
  std::unordered_map<std::string, uint32_t> by_name;
  std::unordered_map<uint32_t, std::string> by_id;  // the first entry of a number
};

// Reads "name:password:number:..." lines; comments, blank lines, NIS
// "+"/"-" lines and lines without a number are skipped. A file that cannot
// be read fails with KLIB_ERR_STORE.
Status ReadMachineFile(const std::string& path, MachineEntries* out);

}  // namespace kova::accounts::nss
