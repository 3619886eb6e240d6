// Building and releasing the library's records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kova/account.h"
#include "store/Db.h"
#include "store/MemberList.h"

namespace kova::accounts {

// Where a record's member list was read: the group's row and the state of
// the store then. A write of the same group through the same connection
// while the store is unchanged can take the rows from the record instead of
// reading them again.
struct MemberSource {
  int64_t group_id = 0;  // 0: not read from the store
  uint32_t gid = 0;      // the group's number then
  StoreStamp stamp;
};

// A new record owning its name and `members` (moved in); null when memory is
// short. The record's member array points into the list's one buffer.
GroupRecord* NewGroupRecord(const std::string& name, uint32_t gid, AUTH_TYPE type,
                            MemberList members, const MemberSource& source = MemberSource());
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

// Views of the names the record's member array holds now (wherever the
// caller pointed it), up to its null entry.
std::vector<std::string_view> RecordMembers(const GroupRecord* rec);

// The rows the record was built from (names and positions, whatever the
// caller has pointed its member array at since), when it was read from the
// store and no write went through it since; otherwise null. *source tells
// from where and when.
const MemberList* RecordStoredMembers(const GroupRecord* rec, MemberSource* source);

// What the caller last saw of the group through this record: the name and
// member names as read, or as the last write through the record gave them.
// False for a record not read from the store.
struct RecordBase {
  MemberSource source;
  std::string_view name;
  std::vector<std::string_view> members;  // into the record
};
bool RecordReadBase(const GroupRecord* rec, RecordBase* base);

// A write through the record gave the group the name `name` and the list
// `members` (null: the members were not written): later writes through it
// are judged against that.
void RecordStored(GroupRecord* rec, const std::string& name,
                  const std::vector<std::string_view>* members);

}  // namespace kova::accounts
