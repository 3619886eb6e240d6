#include "Owned.h"

namespace {

// The owner of what the call put in the slot, kept only on success: a
// failing lookup leaves the slot as it was (null here).
template <typename Ptr, typename Key, typename Call>
Ptr Owning(Call call, Key key, int* rc) {
  typename Ptr::pointer raw = nullptr;
  const int result = call(key, &raw);
  Ptr owner(raw);
  if (rc != nullptr) *rc = result;
  if (result < 0) owner.reset();
  return owner;
}

template <typename Call>
MallocText OwningText(Call call, const char* name, int* rc) {
  char* raw = nullptr;
  int len = 0;
  *rc = call(name, &raw, &len);
  return MallocText(raw);
}

}  // namespace

GroupRecordPtr GetGroup(const std::string& name, int* rc) {
  return Owning<GroupRecordPtr>(KOVAGroupGet, name.c_str(), rc);
}

GroupRecordPtr GetGroupByGid(uint32_t gid, int* rc) {
  return Owning<GroupRecordPtr>(KOVAGroupGetByGID, gid, rc);
}

UserRecordPtr GetUser(const std::string& name, int* rc) {
  return Owning<UserRecordPtr>(KOVAUserGet, name.c_str(), rc);
}

UserRecordPtr GetUserByUid(uint32_t uid, int* rc) {
  return Owning<UserRecordPtr>(KOVAUserGetByUID, uid, rc);
}

MallocText GetGroupDesc(const char* name, int* rc) {
  return OwningText(KOVAGroupDescGet, name, rc);
}

MallocText GetLdapGroupDesc(const char* name, int* rc) {
  return OwningText(KOVALDAPGroupDescGet, name, rc);
}
