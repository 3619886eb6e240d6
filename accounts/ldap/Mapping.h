// From directory entries to the cache's rows: names get "@" and the domain,
// numbers are parsed, rfc2307bis member DNs become member names (nested
// groups up to three levels, cycles ignored). Entries that cannot be stored
// are left out and reported.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ldap/Entry.h"

namespace kova::accounts {

// One group or user as the cache holds it.
struct CacheEntry {
  std::string uuid;  // "" for rows an import wrote
  std::string name;  // "cn@domain" / "uid@domain"
  std::string fold;  // Fold(name)
  uint32_t number = 0;
  std::string description;           // groups only
  std::vector<std::string> members;  // groups only: names, caselessly unique, in order
};

struct DirectoryContent {
  std::vector<CacheEntry> groups;
  std::vector<CacheEntry> users;
  std::vector<std::string> skipped;  // one line per entry left out, naming its DN
};

struct MappingRules {
  bool rfc2307bis = false;
  std::string domain;
};

// Entries are judged in DN order, so of two with one name or number the same
// one is kept every time.
DirectoryContent MapEntries(const std::vector<RawEntry>& groups, const std::vector<RawEntry>& users,
                            const MappingRules& rules);

}  // namespace kova::accounts
