// Owning pointers for what the account library and the allocator hand out,
// and getters that return them, so that every path of a method releases each
// record, text and array exactly once.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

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

// The record of that group or user, or null with the library's error state
// set. *rc, when given, gets the library call's result.
GroupRecordPtr GetGroup(const std::string& name, int* rc = nullptr);
GroupRecordPtr GetGroupByGid(uint32_t gid, int* rc = nullptr);
UserRecordPtr GetUser(const std::string& name, int* rc = nullptr);
UserRecordPtr GetUserByUid(uint32_t uid, int* rc = nullptr);

// A group's description (null when it has none) with the library call's
// result in *rc (< 0 on failure); LDAP groups have their own store of them.
MallocText GetGroupDesc(const char* name, int* rc);
MallocText GetLdapGroupDesc(const char* name, int* rc);
