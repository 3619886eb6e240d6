// Owning pointers for what the account library and the allocator hand out,
// so that every path of a method releases them exactly once.
#pragma once

#include <cstdlib>
#include <memory>

#include "kova/account.h"

struct GroupRecordFree {
  void operator()(GroupRecord* g) const { KOVAGroupFree(g); }
};
using GroupRecordPtr = std::unique_ptr<GroupRecord, GroupRecordFree>;

struct UserRecordFree {
  void operator()(UserRecord* u) const { KOVAUserFree(u); }
};
using UserRecordPtr = std::unique_ptr<UserRecord, UserRecordFree>;

// Texts and arrays from malloc/calloc (descriptions, member arrays, lists).
struct MallocFree {
  void operator()(void* p) const { std::free(p); }
};
using MallocText = std::unique_ptr<char, MallocFree>;
// The one-block member array of GroupHandler::GenGroupMemberArray.
using MemberArrayPtr = std::unique_ptr<char*, MallocFree>;
