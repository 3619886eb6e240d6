// Whether the store holds more than `init` puts in it.
#include "kova/accounts/Admin.h"
#include "store/Db.h"
#include "store/InitContent.h"
#include "store/ReadSnapshot.h"

namespace kova::accounts {

int StoreHoldsOnlyInitContent(bool* only, std::string* error) {
  Session* db = nullptr;
  bool found = true;
  Status s = Connection(&db);
  ReadSnapshot snapshot;
  if (s.ok()) s = snapshot.Begin(db);
  if (s.ok()) s = HoldsOnlyInitContent(db, &found);
  if (!s.ok()) {
    if (error) *error = "cannot read the store: " + s.message();
    return s.number();
  }
  if (only) *only = found;
  return 0;
}

}  // namespace kova::accounts
