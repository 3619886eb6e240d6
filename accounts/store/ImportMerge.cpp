/*
 * Merges an import into the stored content in one write transaction: it judges the file against
 * what is stored, then deletes each stored row that the file names again and inserts the new
 * version. Judge fills Matched, whose vectors run parallel to the import's lists, and the write
 * functions use it to find the old rows. Local entries keep the values that the file leaves out;
 * directory entries do not. Valid administrators are counted before and after the writes, since
 * that rule needs the finished result. A broken rule returns Ok without a commit and with text in
 * *refused, so a caller must look at both.
 */
#include "store/ImportMerge.h"

#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kova/klib_error.h"
#include "names/BuiltinGroups.h"
#include "names/Fold.h"
#include "names/NameRules.h"
#include "store/ConfigWrite.h"
#include "store/ContentRows.h"
#include "store/DomainAdmin.h"
#include "store/GroupRows.h"
#include "store/GroupWrite.h"
#include "store/ImportRules.h"
#include "store/LogWrites.h"
#include "store/Lookup.h"
#include "store/RowCounts.h"
#include "store/UserWrite.h"
#include "store/ValidAdmins.h"

namespace kova::accounts {

namespace {

using Problems = ImportProblems;

// These overloads let Match treat the three entry types alike; a domain group keeps its name and
// number one level down, in `group`.
const std::string& NameOf(const ImportUser& u) { return u.name; }
const std::string& NameOf(const ImportGroup& g) { return g.name; }
const std::string& NameOf(const ImportDomainGroup& g) { return g.group.name; }
uint32_t NumberOf(const ImportUser& u) { return u.uid; }
uint32_t NumberOf(const ImportGroup& g) { return g.gid; }
uint32_t NumberOf(const ImportDomainGroup& g) { return g.group.gid; }

// The stored row of each entry of one table (id 0: new), and a problem for
// each number that a stored entry the file leaves alone holds.
template <typename Entry, typename Row>
Status Match(Session* db, AUTH_TYPE type, const char* list, const char* number_key,
             const std::vector<Entry>& entries, std::vector<Row>* stored, Problems* problems) {
  // The whole list's names are gathered before the first number is judged, as the holder of a
  // number may be listed further down. Say stored "staff" has number 5 and the file gives 5 to
  // "sales": that is a problem, unless the file also lists "Staff", whose old row is then deleted
  // before the inserts.
  std::unordered_set<std::string> folds;
  for (const Entry& e : entries) folds.insert(Fold(NameOf(e)));
  stored->assign(entries.size(), Row{});
  for (size_t i = 0; i < entries.size(); ++i) {
    Status s = Find(db, type, Key::Name(NameOf(entries[i])), &(*stored)[i]);
    // Not found is the normal answer for a new entry, whose slot in *stored then marks it as new;
    // any other failure ends the merge.
    if (!s.ok() && s.number() != KLIB_ERR_NOT_FOUND) return s;
    Row holder;
    s = Find(db, type, Key::Number(NumberOf(entries[i])), &holder);
    if (!s.ok() && s.number() != KLIB_ERR_NOT_FOUND) return s;
    // A holder that the file lists too is written anew with its own number.
    if (s.ok() && folds.count(Fold(holder.name)) == 0)
      problems->Add(ImportPlace(list, i, number_key), "number " + std::to_string(NumberOf(entries[i])) +
                                                 " is in use by " + QuoteForProblem(holder.name));
  }
  return Status::Ok();
}

// The name rules for local groups: a new name, or a new spelling of a
// stored one, is judged as a new name. The built-in groups are judged by
// their own rules (store/ImportRules.h).
void JudgeLocalNames(const std::vector<ImportGroup>& groups, const std::vector<GroupRow>& stored,
                     size_t* added, Problems* problems) {
  *added = 0;
  for (size_t i = 0; i < groups.size(); ++i) {
    const std::string& name = groups[i].name;
    // A matched group replaces its own row, so only unmatched ones make the number of groups grow.
    if (stored[i].id == 0) ++*added;
    // The same spelling as stored passes without the rules for new names, so a group stored under
    // a name that they would refuse can still be updated.
    if (stored[i].id != 0 && stored[i].name == name) continue;
    if (IsBuiltinGroup(name)) continue;
    Status s = CheckLocalGroupName(name);
    if (!s.ok())
      problems->Add(ImportPlace("groups", i, "name"), "invalid name " + QuoteForProblem(name) + ": " + s.message());
  }
}

std::vector<std::string_view> Views(const std::vector<std::string>& names) {
  return std::vector<std::string_view>(names.begin(), names.end());
}

// The stored member names of each matched local group that the file gives
// no member list, read before its rows go.
Status KeptMembers(Session* db, const std::vector<ImportGroup>& groups,
                   const std::vector<GroupRow>& stored,
                   std::vector<std::vector<std::string>>* kept) {
  kept->assign(groups.size(), {});
  for (size_t i = 0; i < groups.size(); ++i) {
    // A new group has nothing to keep, and a member list in the file, even an empty one, replaces
    // the stored list.
    if (stored[i].id == 0 || groups[i].has_members) continue;
    MemberList list;
    KOVA_TRY(GroupMembers(db, AUTH_TYPE_LOCAL, stored[i].id, &list));
    for (size_t m = 0; m < list.size(); ++m) (*kept)[i].emplace_back(list.name(m));
  }
  return Status::Ok();
}

template <typename Row>
Status DeleteMatched(Session* db, AUTH_TYPE type, const std::vector<Row>& stored, bool groups) {
  for (const Row& row : stored) {
    // Id 0 marks an entry that is new to the store, so there is no row to delete.
    if (row.id == 0) continue;
    KOVA_TRY(groups ? DeleteGroupRow(db, type, row.id) : DeleteUserRow(db, type, row.id));
  }
  return Status::Ok();
}

// `add` appended to `list`, leaving out the names it holds (caseless).
std::vector<std::string> Union(std::vector<std::string> list, const std::vector<std::string>& add) {
  std::unordered_set<std::string> folds;
  // The stored names go in first, so their spelling wins: {"CORP\Staff"} with {"corp\staff",
  // "CORP\IT"} gives {"CORP\Staff", "CORP\IT"}. Repeats within `add` drop out the same way.
  for (const std::string& n : list) folds.insert(Fold(n));
  for (const std::string& n : add)
    if (folds.insert(Fold(n)).second) list.push_back(n);
  return list;
}

// Where a lost administrator shows in the file.
std::string AdminPlace(const ImportData& c) {
  for (size_t i = 0; i < c.groups.size(); ++i)
    if (Fold(c.groups[i].name) == "administrators" && c.groups[i].has_members)
      return ImportPlace("groups", i, "members");
  // Without a new member list for "administrators" the stored members stay, so the loss comes from
  // the users, for instance from an entry that sets the last administrator's "enabled" to false.
  return "users";
}

// The stored rows as they were before the merge. Each vector has the length and order of the
// import list of the same name, so index i means the same entry in both.
struct Matched {
  std::vector<UserRow> users, ldap_users, domain_users;
  std::vector<GroupRow> groups, ldap_groups, domain_groups;
};

// Problems add up over all the checks, so one refusal can list them together; the returned status
// speaks only of the store itself failing.
Status Judge(Session* db, const ImportData& c, Matched* m, Problems* problems) {
  KOVA_TRY(Match(db, AUTH_TYPE_LOCAL, "users", "uid", c.users, &m->users, problems));
  KOVA_TRY(Match(db, AUTH_TYPE_LOCAL, "groups", "gid", c.groups, &m->groups, problems));
  KOVA_TRY(Match(db, AUTH_TYPE_LDAP, "ldap.users", "uid", c.ldap_users, &m->ldap_users, problems));
  KOVA_TRY(
      Match(db, AUTH_TYPE_LDAP, "ldap.groups", "gid", c.ldap_groups, &m->ldap_groups, problems));
  KOVA_TRY(Match(db, AUTH_TYPE_DOMAIN, "domain.users", "uid", c.domain_users, &m->domain_users,
                 problems));
  KOVA_TRY(Match(db, AUTH_TYPE_DOMAIN, "domain.groups", "gid", c.domain_groups,
                 &m->domain_groups, problems));
  KOVA_TRY(JudgeBuiltinGroups(db, c, problems));
  size_t added = 0;
  JudgeLocalNames(c.groups, m->groups, &added, problems);
  int64_t count = 0;
  // Taken before MergeImport pauses the row counts. With 10 groups stored and 3 in the file, 2 of
  // them matched, `added` is 1 and the limit is judged for 11.
  KOVA_TRY(ReadRowCount(db, "groups", &count));
  return JudgeGroupLimit(db, c, false, count + static_cast<int64_t>(added), problems);
}

Status WriteLocal(Session* db, const ImportData& c, const Matched& m,
                  const std::function<void()>& written) {
  // All matched rows go before the first insert. If the file swaps the numbers of two users, 5 and
  // 6, replacing them one by one would insert a number that the other's old row still holds.
  KOVA_TRY(DeleteMatched(db, AUTH_TYPE_LOCAL, m.users, false));
  for (size_t i = 0; i < c.users.size(); ++i) {
    const ImportUser& u = c.users[i];
    const UserRow& old = m.users[i];
    // Only a matched user has old values to fall back on; for a new one, a key that the file
    // leaves out takes the default from ImportUser: no description, and enabled.
    const bool keep = old.id != 0;
    KOVA_TRY(InsertLocalUserRow(db, u.name, u.uid,
                                keep && !u.has_description ? old.description : u.description,
                                keep && !u.has_enabled ? old.enabled : u.enabled));
    written();
  }
  std::vector<std::vector<std::string>> kept;
  // Must run before the delete below, while the old ids still lead to the members. They are held
  // as names because each group comes back as a new row with another `id`.
  KOVA_TRY(KeptMembers(db, c.groups, m.groups, &kept));
  KOVA_TRY(DeleteMatched(db, AUTH_TYPE_LOCAL, m.groups, true));
  for (size_t i = 0; i < c.groups.size(); ++i) {
    const ImportGroup& g = c.groups[i];
    const GroupRow& old = m.groups[i];
    const bool keep = old.id != 0;
    int64_t id = 0;
    KOVA_TRY(InsertGroupRow(db, AUTH_TYPE_LOCAL, g.name, g.gid,
                            keep && !g.has_description ? old.description : g.description, &id));
    KOVA_TRY(InsertMemberRows(db, AUTH_TYPE_LOCAL, id,
                              Views(keep && !g.has_members ? kept[i] : g.members)));
    written();
  }
  return Status::Ok();
}

// Directory entries are a copy of the directory: the file's replaces the
// stored one whole.
Status WriteDirectories(Session* db, const ImportData& c, const Matched& m,
                        const std::function<void()>& written) {
  // Matched rows go without any value being carried over, so an optional key that the file leaves
  // out ends up empty. Stored directory entries that the file does not name stay.
  KOVA_TRY(DeleteMatched(db, AUTH_TYPE_LDAP, m.ldap_users, false));
  for (const ImportUser& u : c.ldap_users) {
    KOVA_TRY(InsertLdapUserRow(db, u.name, u.uid));
    written();
  }
  KOVA_TRY(DeleteMatched(db, AUTH_TYPE_LDAP, m.ldap_groups, true));
  for (const ImportGroup& g : c.ldap_groups) {
    int64_t id = 0;
    KOVA_TRY(InsertGroupRow(db, AUTH_TYPE_LDAP, g.name, g.gid, g.description, &id));
    KOVA_TRY(InsertMemberRows(db, AUTH_TYPE_LDAP, id, Views(g.members)));
    written();
  }
  KOVA_TRY(DeleteMatched(db, AUTH_TYPE_DOMAIN, m.domain_users, false));
  for (const ImportUser& u : c.domain_users) {
    KOVA_TRY(InsertDomainUserRow(db, u.name, u.uid, u.real_name));
    written();
  }
  KOVA_TRY(DeleteMatched(db, AUTH_TYPE_DOMAIN, m.domain_groups, true));
  for (const ImportDomainGroup& dg : c.domain_groups) {
    int64_t id = 0;
    KOVA_TRY(InsertDomainGroupRow(db, dg.group.name, dg.group.gid, dg.fields, &id));
    KOVA_TRY(InsertMemberRows(db, AUTH_TYPE_DOMAIN, id, Views(dg.group.members)));
    written();
  }
  return Status::Ok();
}

}  // namespace

Status MergeImport(Session* db, const ImportData& c, std::string* refused,
                   const std::function<void()>& written) {
  refused->clear();
  Transaction tx;
  KOVA_TRY(tx.Begin(db));
  Problems problems;
  Matched m;
  KOVA_TRY(Judge(db, c, &m, &problems));
  if (!problems.empty()) {
    *refused = problems.Text();
    return Status::Ok();
  }
  // The state to compare with at the end, so it has to be read before the first write.
  int64_t admins_before = 0;
  KOVA_TRY(CountValidAdmins(db, &admins_before));
  KOVA_TRY(PauseRowCounts(db));
  for (const auto& [key, value] : c.config) KOVA_TRY(WriteConfigRow(db, key, value));
  for (const auto& [key, value] : c.state) KOVA_TRY(WriteStateFlag(db, key, value));
  KOVA_TRY(WriteLocal(db, c, m, written));
  KOVA_TRY(WriteDirectories(db, c, m, written));
  // Both lists are written together. If the file gives only one, the other's addition is empty and
  // Union hands back the stored names unchanged.
  if (c.has_admin_groups || c.has_admin_users) {
    std::vector<std::string> groups, users;
    KOVA_TRY(LoadDomainAdmins(&groups, &users));
    KOVA_TRY(WriteDomainAdminRows(db, Union(std::move(groups), c.admin_groups),
                                  Union(std::move(users), c.admin_users)));
  }
  for (const ImportFailure& f : c.failures) KOVA_TRY(WriteFailureRow(db, f.name, f.number, f.after));
  for (const EventRow& e : c.events) KOVA_TRY(InsertEvent(db, e));
  for (int64_t type : c.reloads) KOVA_TRY(InsertReload(db, type));
  KOVA_TRY(ResumeRowCounts(db));
  int64_t admins_after = 0;
  KOVA_TRY(CountValidAdmins(db, &admins_after));
  // Only a merge that loses the last valid administrator is refused: 1 before and 0 after is a
  // problem, 0 before and 0 after commits. By now `written` has been called for all the entries,
  // although none of them will stay.
  if (admins_before > 0 && admins_after == 0) {
    problems.Add(AdminPlace(c), "the merge would leave no valid administrator (an enabled local "
                                "user listed in \"administrators\")");
    *refused = problems.Text();
    return Status::Ok();  // the transaction rolls back
  }
  return tx.Commit();
}

}  // namespace kova::accounts
