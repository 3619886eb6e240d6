// Building and releasing the library's records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kova/account.h"

namespace kova::accounts {

// A new record owning copies of everything; null when memory is short.
GroupRecord* NewGroupRecord(const std::string& name, uint32_t gid, AUTH_TYPE type,
                            const std::vector<std::string>& members);
UserRecord* NewUserRecord(const std::string& name, uint32_t uid, AUTH_TYPE type,
                          const std::string& description, bool enabled);
void FreeGroupRecord(GroupRecord* rec);  // accepts null
void FreeUserRecord(UserRecord* rec);    // accepts null

struct GroupRecordFree {
  void operator()(GroupRecord* g) const { FreeGroupRecord(g); }
};
using GroupRecordPtr = std::unique_ptr<GroupRecord, GroupRecordFree>;
struct UserRecordFree {
  void operator()(UserRecord* u) const { FreeUserRecord(u); }
};
using UserRecordPtr = std::unique_ptr<UserRecord, UserRecordFree>;

// Members of a record up to its null entry.
std::vector<std::string> RecordMembers(const GroupRecord* rec);

}  // namespace kova::accounts
