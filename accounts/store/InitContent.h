// Whether a store holds nothing beyond what `init` puts in it: the tools ask
// for --force before they replace anything more.
#pragma once

#include "store/Db.h"
#include "store/Status.h"

namespace kova::accounts {

// *only: the store is empty, or holds the built-in groups and users (with
// "admin" in "administrators") and nothing else: no other user, group,
// member, setting, directory entry, event or injected failure.
Status HoldsOnlyInitContent(Session* db, bool* only);

}  // namespace kova::accounts
