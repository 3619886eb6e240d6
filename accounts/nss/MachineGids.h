// While the export is on, a new local group never takes a gid that the
// machine's own group file holds: "files" would answer for that gid first.
#pragma once

#include <cstdint>

#include "store/Db.h"
#include "store/Status.h"

namespace kova::accounts::nss {

// The first gid from `gid` up that the machine's group file does not hold
// (`gid` itself when the export is off or that file cannot be read: the
// export then reports any clash). KLIB_ERR_LIMIT when none is left below
// `end`.
Status SkipMachineGids(Session* db, uint32_t gid, uint32_t end, uint32_t* out);

}  // namespace kova::accounts::nss
