// The one translation of the store's placeholders (`?`, `?N`) into
// PostgreSQL's (`$N`), with the same numbering rule: a bare `?` takes one
// more than the highest number used before it. Quoted text is left alone.
#pragma once

#include <string>
#include <vector>

namespace kova::accounts {

// *count gets the highest parameter number used; used[n - 1] tells whether
// parameter n appears at all (PostgreSQL must be told a type for the others).
std::string ToDollarPlaceholders(const char* sql, int* count, std::vector<bool>* used);

}  // namespace kova::accounts
