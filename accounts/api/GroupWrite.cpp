// Exported local group writes and the group count.
#include <string>
#include <string_view>
#include <vector>

#include "api/Frame.h"
#include "kova/account.h"
#include "kova/klib_error.h"
#include "store/GroupWrite.h"
#include "store/Records.h"

using kova::accounts::RecordError;
using kova::accounts::Report;
using kova::accounts::Status;

extern "C" {

int KOVAGroupTotalNum(int type) {
  KOVA_INJECT_OR("KOVAGroupTotalNum", -1);
  int count = 0;
  Status s = kova::accounts::CountGroups(type, &count);
  if (!s.ok()) return Report(s);
  return count;
}

int KOVAGroupAlloc(GroupRecord** rec, const char* name, uint32_t gid, const char* const* members) {
  KOVA_INJECT_OR("KOVAGroupAlloc", -1);
  if (!rec || !name) return Report(KOVA_FAIL(KLIB_ERR_PARAM, "null record address or name"));
  kova::accounts::MemberList list;
  size_t i = 0;
  for (const char* const* m = members; m && *m; ++m, ++i)
    list.Append(*m, kova::accounts::SpreadPosition(i));
  GroupRecord* made = kova::accounts::NewGroupRecord(name, gid, AUTH_TYPE_LOCAL, std::move(list));
  if (!made) return Report(KOVA_FAIL(KLIB_ERR_NOMEM, "out of memory"));
  *rec = made;
  return 0;
}

int KOVALocalAccountGroupSet(const char* old_name, GroupRecord* rec) {
  KOVA_INJECT_OR("KOVALocalAccountGroupSet", -1);
  if (!rec || !rec->name) return Report(KOVA_FAIL(KLIB_ERR_PARAM, "null record or name"));
  if (!old_name) {
    uint32_t assigned = 0;
    Status s = kova::accounts::CreateLocalGroup(rec->name, rec->gid,
                                                kova::accounts::RecordMembers(rec), &assigned);
    if (s.ok()) rec->gid = assigned;
    return Report(s);
  }
  // A record without a member list keeps the stored members rather than
  // losing them.
  const std::vector<std::string_view> members = kova::accounts::RecordMembers(rec);
  const std::vector<std::string_view>* written = rec->members ? &members : nullptr;
  // The record under its own name carries a member write; under another, a
  // rename.
  if (std::string_view(old_name) == rec->name)
    return Report(kova::accounts::WriteLocalGroupMembers(old_name, written, rec));
  return Report(kova::accounts::RenameLocalGroup(old_name, rec->name, written, rec));
}

int KOVALocalAccountGroupDescSet(const char* name, const char* desc) {
  KOVA_INJECT_OR("KOVALocalAccountGroupDescSet", -1);
  if (!name) return Report(KOVA_FAIL(KLIB_ERR_PARAM, "null group name"));
  return Report(kova::accounts::SetLocalGroupDescription(name, desc ? desc : ""));
}

int KOVALocalAccountGroupDelete(const char* const* names, int count) {
  KOVA_INJECT_OR("KOVALocalAccountGroupDelete", -1);
  if (count < 0 || (count > 0 && !names))
    return Report(KOVA_FAIL(KLIB_ERR_PARAM, "bad delete list"));
  std::vector<std::string> list;
  list.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    if (names[i]) list.emplace_back(names[i]);
  int refused = 0;
  Status s = kova::accounts::DeleteLocalGroups(list, &refused);
  if (!s.ok()) return Report(s);
  // Done as far as it could be: the caller sees which groups are left, and
  // the error state says why.
  if (refused > 0) RecordError(KOVA_FAIL(KLIB_ERR_RESERVED, "a built-in group is kept"));
  return refused;
}

}  // extern "C"
