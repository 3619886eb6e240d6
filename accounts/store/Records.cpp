/*
 * Builds, releases and tracks the records handed to callers. A group record is a C++ object whose
 * public fields point into its private part, while a user record is plain malloc memory. A group
 * read from the store carries its source; each write through it replaces the base that later
 * writes are compared with, and ends the reuse of the rows first read. A source group_id of 0
 * turns all of that tracking off.
 */
#include "store/Records.h"

#include <cstdlib>
#include <cstring>
#include <new>

// What a group record owns. The public fields may be pointed elsewhere by the
// caller, so release goes by what is kept here, never by those fields.
struct GroupRecordPriv {
  std::string name;
  kova::accounts::MemberList members;
  std::vector<char*> member_ptrs;  // into `members`, ending in null
  kova::accounts::MemberSource source;
  // Set once a write went through the record: what it stored.
  bool written = false;
  std::string written_name;
  std::vector<std::string> written_members;
};

namespace kova::accounts {

GroupRecord* NewGroupRecord(const std::string& name, uint32_t gid, AUTH_TYPE type,
                            MemberList members, const MemberSource& source) {
  try {
    auto priv = std::make_unique<GroupRecordPriv>();
    priv->name = name;
    priv->members = std::move(members);
    priv->source = source;
    const size_t n = priv->members.size();
    priv->member_ptrs.reserve(n + 1);
    // The pointers are taken only once the list sits in its final place, because moving or
    // appending to a string can relocate its bytes. Nothing may be appended to the list after
    // this.
    for (size_t i = 0; i < n; ++i) priv->member_ptrs.push_back(priv->members.text(i));
    priv->member_ptrs.push_back(nullptr);
    auto rec = std::make_unique<GroupRecord>();
    rec->name = priv->name.data();
    rec->gid = gid;
    rec->members = priv->member_ptrs.data();
    rec->type = type;
    rec->priv = priv.release();
    return rec.release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

UserRecord* NewUserRecord(const std::string& name, uint32_t uid, AUTH_TYPE type,
                          const std::string& description, bool enabled) {
  // Zeroed memory leaves both strings null, so the failure path below can free a half-built
  // record.
  auto* rec = static_cast<UserRecord*>(std::calloc(1, sizeof(UserRecord)));
  if (!rec) return nullptr;
  rec->name = strndup(name.c_str(), name.size());
  rec->description = strndup(description.c_str(), description.size());
  if (!rec->name || !rec->description) {
    FreeUserRecord(rec);
    return nullptr;
  }
  rec->uid = uid;
  rec->type = type;
  rec->enabled = enabled ? 1 : 0;
  return rec;
}

void FreeGroupRecord(GroupRecord* rec) {
  if (!rec) return;
  delete rec->priv;
  delete rec;
}

void FreeUserRecord(UserRecord* rec) {
  if (!rec) return;
  // Unlike a group's, these strings are released through the public fields, so each must still
  // hold null or malloc memory.
  std::free(rec->name);
  std::free(rec->description);
  std::free(rec);
}

std::vector<std::string_view> RecordMembers(const GroupRecord* rec) {
  std::vector<std::string_view> out;
  if (!rec || !rec->members) return out;
  size_t n = 0;
  while (rec->members[n]) ++n;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.emplace_back(rec->members[i]);
  return out;
}

const MemberList* RecordStoredMembers(const GroupRecord* rec, MemberSource* source) {
  if (!rec || !rec->priv || rec->priv->source.group_id == 0 || rec->priv->written) return nullptr;
  *source = rec->priv->source;
  return &rec->priv->members;
}

bool RecordReadBase(const GroupRecord* rec, RecordBase* base) {
  if (!rec || !rec->priv || rec->priv->source.group_id == 0) return false;
  const GroupRecordPriv& priv = *rec->priv;
  base->source = priv.source;
  base->name = priv.written ? priv.written_name : priv.name;
  // Either way the views point into the record, so they last only until the next RecordStored or
  // the record's release.
  if (priv.written)
    base->members.assign(priv.written_members.begin(), priv.written_members.end());
  else
    base->members = priv.members.Names();
  return true;
}

void RecordStored(GroupRecord* rec, const std::string& name,
                  const std::vector<std::string_view>* members) {
  if (!rec || !rec->priv || rec->priv->source.group_id == 0) return;
  GroupRecordPriv& priv = *rec->priv;
  try {
    // Built aside first, because the views in `members` may point into written_members, which is
    // replaced below. With null `members` the last known list carries over: after a write of "a",
    // "b", a rename alone keeps "a", "b" as the base.
    std::vector<std::string> stored;
    if (members)
      stored.assign(members->begin(), members->end());
    else if (priv.written)
      stored = priv.written_members;
    else
      for (std::string_view m : priv.members.Names()) stored.emplace_back(m);
    priv.written_members = std::move(stored);
    priv.written_name = name;
    priv.written = true;
  } catch (const std::bad_alloc&) {
    // Without its base the record no longer counts as read.
    priv.source.group_id = 0;
  }
}

}  // namespace kova::accounts
