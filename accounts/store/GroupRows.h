// The rows of groups of every kind and of their members: the one writer of
// `groups`, `ldap_groups`, `domain_groups` and their member tables for the
// group writes, import and the directory refresh (which keeps its own
// statements for the cache's group and user rows, ldap/CacheWriter.cpp, as
// they also hold entryUUIDs; their member rows are written here). Each works
// inside the caller's transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/account.h"
#include "store/Db.h"
#include "store/MemberDiff.h"
#include "store/Status.h"

namespace kova::accounts {

// A domain group's attributes beyond name and number; `domain` and `ou` may
// be "", the others absent (NULL).
struct DomainGroupFields {
  std::string domain;
  std::string ou;
  std::optional<std::string> description, fullname, email, managedby;
};

// Inserts a local (AUTH_TYPE_LOCAL) or LDAP (AUTH_TYPE_LDAP) group; *id gets
// its row id. A name (caseless) or number in use fails the store's
// uniqueness (0x0300).
Status InsertGroupRow(Session* db, AUTH_TYPE type, const std::string& name, uint32_t gid,
                      const std::string& description, int64_t* id);

// Inserts a domain group under its full name ("CORP\staff"), with the fold
// of each attribute the directory search reads (store/DomainDirectory.h).
Status InsertDomainGroupRow(Session* db, const std::string& name, uint32_t gid,
                            const DomainGroupFields& fields, int64_t* id);

// Writes those folds again for every domain group from its attributes: the
// schema upgrade that brought the fold columns, on either engine.
Status FoldDirectoryAttributes(Session* db);

// Appends `members` to group `group_id` of kind `type`, in their order, at
// spread positions (store/MemberDiff.h): for a group that has no member rows.
Status InsertMemberRows(Session* db, AUTH_TYPE type, int64_t group_id,
                        const std::vector<std::string_view>& members);

// Deletes the group of row `id` of kind `type`, with its member rows.
Status DeleteGroupRow(Session* db, AUTH_TYPE type, int64_t id);

// Deletes every member row of group `group_id` of kind `type`.
Status DeleteMemberRows(Session* db, AUTH_TYPE type, int64_t group_id);

// Carries out a plan (store/MemberDiff.h) that makes group `group_id`'s
// member rows read as `wanted`.
Status ApplyMemberPlan(Session* db, AUTH_TYPE type, int64_t group_id,
                       const std::vector<std::string_view>& wanted, const MemberPlan& plan);

// One member row at a chosen position, for a member write that keeps its
// neighbours: prepare once, then insert row by row.
Status PrepareMemberInsert(Session* db, AUTH_TYPE type, Stmt* out);
Status InsertMemberRow(Statement* s, int64_t group_id, int64_t pos, std::string_view name);

}  // namespace kova::accounts
