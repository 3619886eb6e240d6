/*
 * Loads a group or passwd file into lookups by name and by number, skipping lines that do not
 * parse instead of failing on them.
 */
#include "nss/MachineFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "kova/klib_error.h"

namespace kova::accounts::nss {

namespace {

bool ParseId(const std::string& text, uint32_t* id) {
  // Ten digits are enough for 4294967295 and cannot overflow the 64-bit parse, so the range check
  // below sees the true value: 4294967296 is refused there.
  if (text.empty() || text.size() > 10) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
  if (v > 0xffffffffULL) return false;
  *id = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

Status ReadMachineFile(const std::string& path, MachineEntries* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return KOVA_FAIL(KLIB_ERR_STORE, "cannot read " + path + ": " + std::strerror(errno));
  MachineEntries entries;
  entries.path = path;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line[0] == '+' || line[0] == '-') continue;
    size_t first = line.find(':');
    if (first == std::string::npos || first == 0) continue;
    size_t second = line.find(':', first + 1);
    if (second == std::string::npos) continue;
    size_t third = line.find(':', second + 1);
    uint32_t id = 0;
    // The number may be the last field: "dev:x:1000" has no third colon, and the rest of the line
    // is taken.
    if (!ParseId(line.substr(second + 1, third == std::string::npos ? std::string::npos
                                                                    : third - second - 1),
                 &id))
      continue;
    std::string name = line.substr(0, first);
    // emplace keeps the first entry of a repeated key. This copy must come before the next line
    // moves the name away.
    entries.by_id.emplace(id, name);
    entries.by_name.emplace(std::move(name), id);
  }
  // The loop also ends at a normal end of file, so bad() singles out a read error; the caller's
  // entries are then left unchanged.
  if (in.bad()) return KOVA_FAIL(KLIB_ERR_STORE, "cannot read " + path);
  *out = std::move(entries);
  return Status::Ok();
}

}  // namespace kova::accounts::nss
