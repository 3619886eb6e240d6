#include "store/Records.h"

#include <cstdlib>
#include <cstring>
#include <new>

// What a group record owns. The public fields may be pointed elsewhere by the
// caller, so release goes by what is kept here, never by those fields.
struct GroupRecordPriv {
  std::string name;
  std::vector<std::string> members;
  std::vector<char*> member_ptrs;  // into `members`, ending in null
};

namespace kova::accounts {

GroupRecord* NewGroupRecord(const std::string& name, uint32_t gid, AUTH_TYPE type,
                            const std::vector<std::string>& members) {
  try {
    auto priv = std::make_unique<GroupRecordPriv>();
    priv->name = name;
    priv->members = members;
    priv->member_ptrs.reserve(members.size() + 1);
    for (std::string& m : priv->members) priv->member_ptrs.push_back(m.data());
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

std::vector<std::string> RecordMembers(const GroupRecord* rec) {
  std::vector<std::string> out;
  if (!rec || !rec->members) return out;
  for (char** m = rec->members; *m; ++m) out.emplace_back(*m);
  return out;
}

}  // namespace kova::accounts
