// The benchmark floor: a method row served by the host itself (only with
// --bench-floor), so a benchmark can time the whole HTTP path -- token,
// body, routing, answer -- around the least work a request can do against
// the store: one indexed read through the account library.
#pragma once

#include "kova/webapi.h"

namespace kova::host {

// "KOVA.Bench.Floor" version 1 "read": reads the group with number 0 by its
// unique gid index and answers {"gid": 0}. Ends with the all-zero row; static.
const APIMethodEntry* BenchFloorTable();

}  // namespace kova::host
