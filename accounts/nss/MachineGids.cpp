/*
 * Moves a proposed group number past those in the machine's group file, so a new group can be
 * exported without a clash.
 */
#include "nss/MachineGids.h"

#include <string>

#include "kova/klib_error.h"
#include "nss/MachineFile.h"
#include "nss/Settings.h"

namespace kova::accounts::nss {

Status SkipMachineGids(Session* db, uint32_t gid, uint32_t end, uint32_t* out) {
  *out = gid;
  std::string group_file, machine_file;
  KOVA_TRY(ReadGidSettings(db, &group_file, &machine_file));
  if (group_file.empty()) return Status::Ok();
  MachineEntries machine;
  // A creation never fails for the export's sake.
  if (!ReadMachineFile(machine_file, &machine).ok()) return Status::Ok();
  while (gid < end && machine.by_id.count(gid)) ++gid;
  // With 1000 and 1001 held, 1000 becomes 1002; if `end` is 1002, the call fails instead.
  if (gid >= end) return KOVA_FAIL(KLIB_ERR_LIMIT, "no group number is left");
  *out = gid;
  return Status::Ok();
}

}  // namespace kova::accounts::nss
