// The bearer token that every /api/ request must carry.
#pragma once

#include <string>

namespace kova::host {

// Reads the token from `path`, or creates the file (mode 0600, 32 random bytes
// as 64 hex characters) when it is absent. Refuses a file that group or
// others may read or write, or that does not hold exactly 64 hex characters
// once surrounding whitespace is trimmed. Returns false with a one-line
// reason in *error.
bool LoadOrCreateToken(const std::string& path, std::string* token, std::string* error);

// True when `authorization` is "Bearer " followed by exactly `token`. The
// comparison takes the same time wherever the first difference lies.
bool BearerMatches(const std::string& token, const std::string& authorization);

}  // namespace kova::host
