// Writes of local groups: creation, members, rename, description,
// deletion. Each function is one transaction on this thread's connection;
// when it fails the store is left exactly as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kova/account.h"
#include "store/Status.h"

namespace kova::accounts {

// Lowest number handed out to a new local group, and the first one that is
// never handed out (it means "any" in a request).
inline constexpr uint32_t kFirstLocalGid = 1000;

// Number of groups of the kinds in `type` (AUTH_TYPE flags); unknown flags
// count nothing.
Status CountGroups(int type, int* count);

// Creates the local group `name` with number `gid` (KOVA_GID_ANY: one more
// than the highest number in use from kFirstLocalGid up, past the machine's
// own gids while the NSS export is on) and `members`, under
// the "maxgroups" limit. *assigned gets the number stored.
Status CreateLocalGroup(const std::string& name, uint32_t gid,
                        const std::vector<std::string_view>& members, uint32_t* assigned);

// Makes the member rows of the local group `name` (any case) read as
// `members` (null writes nothing, but the group must exist). Only the rows
// that differ are inserted and deleted, the others keep their places; when
// the members are as stored nothing is written at all. The group's name is
// left as stored. `origin` is the record the member list came with (may be
// null).
//
// When `origin` was read from the store as the group `name`, the write is
// the caller's change to what it read: it goes to the group it read (found
// by number, whatever its name is now; 0x1800 when that group was deleted
// since, even if another took its name or number) and, when the rows
// changed since the read (another machine on the same store), applies only
// what the caller added and removed to the rows stored now
// (MergeNameLists). Such a merge that would leave "administrators" without
// a valid local administrator fails with KLIB_ERR_LAST_ADMIN. Unchanged
// rows are taken from the record when it was read on this connection and
// the store has not changed since. After the write the record stands for
// what its caller wrote (RecordStored), so a second write through it is
// judged against the first. Any other record's list is written whole.
Status WriteLocalGroupMembers(const std::string& name, const std::vector<std::string_view>* members,
                              GroupRecord* origin);

// Renames the local group `old_name` to `new_name` (the same name in another
// case is allowed), keeping its number and description; with `members`, its
// member rows are written in the same transaction as WriteLocalGroupMembers
// writes them (with `origin` read as `old_name`, to the group read, merged).
// A new name as stored updates nothing.
// A built-in group's name stays as it is: 0xB700 for any other spelling.
Status RenameLocalGroup(const std::string& old_name, const std::string& new_name,
                        const std::vector<std::string_view>* members, GroupRecord* origin);

// Sets the description of the local group `name`.
Status SetLocalGroupDescription(const std::string& name, const std::string& description);

// Deletes the local groups among `names` with their memberships; other
// names and repeats are skipped. The built-in groups are kept: *refused
// counts the names that named one.
Status DeleteLocalGroups(const std::vector<std::string>& names, int* refused);

// The group limit as configured ("maxgroups", default "128", read like
// strtol in base 10: no leading number gives 0).
long ParseGroupLimit(const std::string& text);

}  // namespace kova::accounts
