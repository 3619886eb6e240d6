#include "store/UserWrite.h"

#include "kova/klib_error.h"
#include "names/Fold.h"
#include "store/Db.h"

namespace kova::accounts {

Status InsertLocalUserRow(Session* db, const std::string& name, uint32_t uid,
                          const std::string& description, bool enabled) {
  Stmt s;
  KOVA_TRY(Prepare(db,
                   "INSERT INTO users(name, fold, uid, description, enabled) "
                   "VALUES(?, ?, ?, ?, ?)",
                   &s));
  BindText(s.get(), 1, name);
  BindText(s.get(), 2, Fold(name));
  BindInt(s.get(), 3, uid);
  BindText(s.get(), 4, description);
  BindInt(s.get(), 5, enabled ? 1 : 0);
  Status st = Exec(s.get());
  if (!st.ok() && st.message().find("UNIQUE constraint failed") != std::string::npos)
    return KOVA_FAIL(KLIB_ERR_EXISTS, "a user of that name or uid exists");
  return st;
}

}  // namespace kova::accounts
