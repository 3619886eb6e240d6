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

const MemberList* RecordStoredMembers(const GroupRecord* rec, MemberSource* source,
                                      std::string_view* read_name) {
  if (!rec || !rec->priv || rec->priv->source.group_id == 0) return nullptr;
  *source = rec->priv->source;
  if (read_name) *read_name = rec->priv->name;
  return &rec->priv->members;
}

}  // namespace kova::accounts
