#include "store/OpenSession.h"

#include "store/postgres/PgSession.h"
#include "store/sqlite/SqliteSession.h"

namespace kova::accounts {

bool IsServerStore(const std::string& store) {
  return store.rfind("postgresql://", 0) == 0 || store.rfind("postgres://", 0) == 0;
}

Status OpenSession(const std::string& store, uint64_t generation, std::unique_ptr<Session>* out) {
  if (IsServerStore(store)) return OpenPgSession(store, generation, out);
  return OpenSqliteSession(store, generation, out);
}

}  // namespace kova::accounts
