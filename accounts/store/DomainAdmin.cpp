#include "store/DomainAdmin.h"

#include "kova/klib_error.h"
#include "names/Fold.h"
#include "store/Db.h"
#include "store/Lookup.h"

namespace kova::accounts {

namespace {

Status InsertAll(Session* db, const char* kind, const std::vector<std::string>& names) {
  Stmt s;
  KOVA_TRY(Prepare(db, "INSERT INTO domain_admins(kind, pos, name, fold) VALUES(?, ?, ?, ?)", &s));
  for (size_t i = 0; i < names.size(); ++i) {
    Reset(s.get());
    BindText(s.get(), 1, kind);
    BindInt(s.get(), 2, static_cast<int64_t>(i));
    BindText(s.get(), 3, names[i]);
    BindText(s.get(), 4, Fold(names[i]));
    KOVA_TRY(Exec(s.get()));
  }
  return Status::Ok();
}

}  // namespace

Status LoadDomainAdmins(std::vector<std::string>* groups, std::vector<std::string>* users) {
  Session* db = nullptr;
  KOVA_TRY(Connection(&db));
  Stmt s;
  KOVA_TRY(Prepare(db, "SELECT kind, name FROM domain_admins ORDER BY kind, pos", &s));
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

Status StoreDomainAdmins(const std::vector<std::string>& groups,
                         const std::vector<std::string>& users) {
  Session* db = nullptr;
  KOVA_TRY(Connection(&db));
  Transaction tx;
  KOVA_TRY(tx.Begin(db));
  KOVA_TRY(WriteDomainAdminRows(db, groups, users));
  return tx.Commit();
}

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
  if (s.number() == KLIB_ERR_NOT_FOUND) {
    *account = name;
    return Status::Ok();
  }
  KOVA_TRY(s);
  *account = row.name;
  return Status::Ok();
}

}  // namespace kova::accounts
