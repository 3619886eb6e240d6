// A subtree search read in pages (simple paged results, marked critical, so
// a server that cannot page refuses the search instead of cutting it short).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ldap/Handles.h"
#include "ldap/Outcome.h"

namespace kova::accounts {

struct SearchQuery {
  std::string base;
  std::string filter;
  std::vector<const char*> attributes;  // without the terminating null
  int page_size = 500;
  int timeout_ms = 5000;  // the longest wait for any one message
};

// Calls `entry` for each entry, in the order they come. Anything short of
// the whole result is kIncomplete, saying why: a size, time or
// administrative limit, a refused page, no answer within the timeout, a
// dropped connection, a missing base.
Outcome PagedSearch(LDAP* ld, const SearchQuery& query,
                    const std::function<void(LDAPMessage*)>& entry);

}  // namespace kova::accounts
