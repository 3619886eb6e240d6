// Brings the directory cache (ldap_groups with their members, ldap_users) to
// what a complete read found, writing only what differs: rows are matched by
// entryUUID, then by name, so an entry keeps its row (and its id) through a
// rename. Writes go in transactions of about kCacheBatchRows rows each, so
// a local write waiting for the store is never held up long (a batch of 500
// rows holds the store for a few milliseconds; 1,000 would still do), and a
// refresh that finds no difference writes nothing at all.
#pragma once

#include <cstdint>
#include <vector>

#include "ldap/Mapping.h"
#include "store/Db.h"
#include "store/Status.h"

namespace kova::accounts {

inline constexpr int kCacheBatchRows = 500;

enum class CacheKind { kGroups, kUsers };

// One cached row as read.
struct CachedRow {
  int64_t id = 0;
  CacheEntry entry;
  std::vector<int64_t> positions;  // of entry.members' rows, index for index
  bool matched = false;
};

// The cache of one kind, whole, in one read.
Status ReadCache(Session* db, CacheKind kind, std::vector<CachedRow>* out);

struct CacheChanges {
  int added = 0;
  int changed = 0;
  int removed = 0;
  int64_t longest_batch_us = 0;  // the longest hold of the store's write lock
};

// Writes what differs between `cache` (as ReadCache gave it, just before)
// and `target`. Readers see each batch whole; a failure leaves the batches
// before it in place (the next refresh finishes the work). Entries of
// `target` must be unique by fold and by number.
Status WriteCache(Session* db, CacheKind kind, std::vector<CachedRow> cache,
                  const std::vector<CacheEntry>& target, CacheChanges* changes);

}  // namespace kova::accounts
