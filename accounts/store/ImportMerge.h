// Merge of an import into the stored content: the file's entries are added
// or updated, everything else is kept. The rules of the store hold for the
// result (name rules, "maxgroups", the built-in groups, a valid
// administrator, unique names and numbers); every problem is reported.
#pragma once

#include <functional>
#include <string>

#include "store/Db.h"
#include "store/ImportContent.h"
#include "store/Status.h"

namespace kova::accounts {

// Merges `content` in one write transaction. When the result would break a
// rule, nothing is written and *refused lists the problems (one line each,
// naming its place, at most kMaxImportErrors); a failure of the store is
// the returned status. `written` is called after each user and group.
Status MergeImport(Session* db, const ImportData& content, std::string* refused,
                   const std::function<void()>& written);

}  // namespace kova::accounts
