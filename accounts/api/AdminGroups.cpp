// Administrator groups and their members. 1 for yes, 0 for no; -1 with the
// error state set when the name is null or the store fails.
#include "api/Frame.h"
#include "kova/account.h"
#include "kova/klib_error.h"
#include "store/AdminGroups.h"
#include "store/Db.h"

namespace {

using namespace kova::accounts;

template <typename Ask>
int Answer(const char* name, Ask ask) {
  if (name == nullptr) return Report(KOVA_FAIL(KLIB_ERR_PARAM, "null name"));
  Session* db = nullptr;
  bool yes = false;
  Status s = Connection(&db);
  if (s.ok()) s = ask(db, name, &yes);
  if (!s.ok()) return Report(s);
  return yes ? 1 : 0;
}

}  // namespace

extern "C" {

int KOVAGroupIsAdminGroup(const char* name) {
  KOVA_INJECT_OR("KOVAGroupIsAdminGroup", -1);
  return Answer(name, IsAdminGroupName);
}

// `flags` is reserved.
int KLIBGroupIsAdminGroupMem(const char* user, int /*flags*/) {
  KOVA_INJECT_OR("KLIBGroupIsAdminGroupMem", -1);
  return Answer(user, IsAdminGroupMember);
}

}  // extern "C"
