/*
 * Reads and replaces the two lists of extra administrators. A store call loads the present lists,
 * merges in what others changed since the caller's read, and rewrites the whole table, all in one
 * write transaction so that no other writer comes between. Names keep their order through a
 * position column. Apart from this, a domain user's name can be looked up in its stored spelling.
 */
#include "store/DomainAdmin.h"

#include <string_view>

#include "kova/klib_error.h"
#include "names/Fold.h"
#include "store/Db.h"
#include "store/Lookup.h"
#include "store/MemberMerge.h"

namespace kova::accounts {

namespace {

// `pos` is the index in the list and starts at 0 for each kind; LoadAll sorts by it to give the
// same order back.
Status InsertAll(Session* db, const char* kind, const std::vector<std::string>& names) {
  Stmt s;
  KOVA_TRY(Prepare(db, "INSERT INTO domain_admins(kind, pos, name, fold) VALUES(?, ?, ?, ?)", &s));
  for (size_t i = 0; i < names.size(); ++i) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    Reset(s.get());
    BindText(s.get(), 1, kind);
    BindInt(s.get(), 2, static_cast<int64_t>(i));
    BindText(s.get(), 3, names[i]);
    BindText(s.get(), 4, Fold(names[i]));
    KOVA_TRY(Exec(s.get()));
  }
  return Status::Ok();
}

Status LoadAll(Session* db, std::vector<std::string>* groups, std::vector<std::string>* users) {
  Stmt s;
  KOVA_TRY(Prepare(db, "SELECT kind, name FROM domain_admins ORDER BY kind, pos", &s));
  // Gathered aside and handed over at the end, so a failing step leaves both outputs as they were.
  std::vector<std::string> g, u;
  for (;;) {
    bool row = false;
    KOVA_TRY(Step(s.get(), &row));
    if (!row) break;
    (ColumnText(s.get(), 0) == "user" ? u : g).push_back(ColumnText(s.get(), 1));
  }
  *groups = std::move(g);
  *users = std::move(u);
  return Status::Ok();
}

// The views borrow the strings, so `names` must outlive them.
std::vector<std::string_view> Views(const std::vector<std::string>& names) {
  return std::vector<std::string_view>(names.begin(), names.end());
}

// The list to store for `write`, given what is stored now; *merged tells
// whether another's change was kept in it.
std::vector<std::string> ListToStore(const AdminListWrite& write,
                                     const std::vector<std::string>& stored, bool* merged) {
  *merged = write.read && *write.read != stored;
  // The comparison is exact, in case and order too. If the caller read {A} and {A} is still
  // stored, its names are taken as they are; if {A, C} is stored by now, the three lists are
  // merged.
  if (!*merged) return write.names;
  const std::vector<std::string_view> list =
      MergeNameLists(Views(*write.read), Views(write.names), Views(stored));
  // Copied into strings of its own, since the views may point into the lists they came from.
  return std::vector<std::string>(list.begin(), list.end());
}

}  // namespace

Status LoadDomainAdmins(std::vector<std::string>* groups, std::vector<std::string>* users) {
  Session* db = nullptr;
  KOVA_TRY(Connection(&db));
  return LoadAll(db, groups, users);
}

Status StoreDomainAdmins(const AdminListWrite& groups, const AdminListWrite& users,
                         size_t max_total) {
  Session* db = nullptr;
  KOVA_TRY(Connection(&db));
  Transaction tx;
  // Begun before the load: the lists compared here are then still the stored ones when they are
  // replaced.
  KOVA_TRY(tx.Begin(db));
  std::vector<std::string> stored_groups, stored_users;
  if (groups.read || users.read) KOVA_TRY(LoadAll(db, &stored_groups, &stored_users));
  bool groups_merged = false, users_merged = false;
  const std::vector<std::string> g = ListToStore(groups, stored_groups, &groups_merged);
  const std::vector<std::string> u = ListToStore(users, stored_users, &users_merged);
  const size_t total = g.size() + u.size();
  // With max_total = 10, a caller that wrote 10 names fails when the merge makes 11. One that
  // wrote 12 and still has 12 after the merge passes, because others' changes did not lengthen the
  // list. Without a merge the length is not checked here.
  if ((groups_merged || users_merged) && total > max_total &&
      total > groups.names.size() + users.names.size())
    return KOVA_FAIL(KLIB_ERR_LIMIT, "with the changes stored meanwhile the list would be too long");
  KOVA_TRY(WriteDomainAdminRows(db, g, u));
  return tx.Commit();
}

// Deletes everything before inserting, so it needs the caller's transaction: a failed insert would
// otherwise leave the lists cut short.
Status WriteDomainAdminRows(Session* db, const std::vector<std::string>& groups,
                            const std::vector<std::string>& users) {
  Stmt s;
  KOVA_TRY(Prepare(db, "DELETE FROM domain_admins", &s));
  KOVA_TRY(Exec(s.get()));
  s.reset();
  KOVA_TRY(InsertAll(db, "group", groups));
  return InsertAll(db, "user", users);
}

Status LoadUserAccountName(const std::string& name, std::string* account) {
  Session* db = nullptr;
  KOVA_TRY(Connection(&db));
  UserRow row;
  Status s = Find(db, AUTH_TYPE_DOMAIN, Key::Name(name), &row);
  // Not found is an ordinary answer here and gives the name back; other failures are passed on
  // with `*account` unchanged.
  if (s.number() == KLIB_ERR_NOT_FOUND) {
    *account = name;
    return Status::Ok();
  }
  KOVA_TRY(s);
  *account = row.name;
  return Status::Ok();
}

}  // namespace kova::accounts
