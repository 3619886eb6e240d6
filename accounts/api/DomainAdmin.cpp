// The domain's extra administrators and users' account names.
#include <cstring>
#include <string>
#include <vector>

#include "api/Frame.h"
#include "api/SzList.h"
#include "kova/account.h"
#include "kova/klib_error.h"
#include "kova/klib_szlist.h"
#include "kova/wins.h"
#include "store/DomainAdmin.h"

using kova::accounts::Status;

namespace {

// A null list reads as empty; a null item in it is refused.
Status ListItems(const KLIBSZLIST* list, std::vector<std::string>* out) {
  out->clear();
  if (list == nullptr) return Status::Ok();
  if (list->count < 0 || (list->count > 0 && list->items == nullptr))
    return KOVA_FAIL(KLIB_ERR_PARAM, "malformed name list");
  for (int i = 0; i < list->count; ++i) {
    if (list->items[i] == nullptr) return KOVA_FAIL(KLIB_ERR_PARAM, "null name in list");
    out->emplace_back(list->items[i]);
  }
  return Status::Ok();
}

// Appends `names` to *list; on failure the list is as it was.
Status AppendAll(KLIBSZLIST** list, const std::vector<std::string>& names) {
  const int before = (*list)->count;
  for (const std::string& name : names) {
    if (kova::accounts::SzListPush(list, name.c_str()) < 0) {
      kova::accounts::SzListTruncate(*list, before);
      return KOVA_FAIL(KLIB_ERR_NOMEM, "name list cannot grow");
    }
  }
  return Status::Ok();
}

// On failure both lists hold what they held before, and neither counts as
// read any more.
Status ListGet(KLIBSZLIST** groups, KLIBSZLIST** users) {
  if (groups == nullptr || *groups == nullptr || users == nullptr || *users == nullptr)
    return KOVA_FAIL(KLIB_ERR_PARAM, "null list");
  std::vector<std::string> g, u;
  KOVA_TRY(kova::accounts::LoadDomainAdmins(&g, &u));
  const int groups_before = (*groups)->count, users_before = (*users)->count;
  Status s = AppendAll(groups, g);
  if (s.ok()) s = AppendAll(users, u);
  // Each list remembers what it was filled from, so that writing it back
  // applies only the caller's change.
  if (s.ok() && !(kova::accounts::SzListRemember(*groups, g) &&
                  kova::accounts::SzListRemember(*users, u)))
    s = KOVA_FAIL(KLIB_ERR_NOMEM, "no memory to remember the lists read");
  if (!s.ok()) {
    kova::accounts::SzListTruncate(*groups, groups_before);
    kova::accounts::SzListTruncate(*users, users_before);
    kova::accounts::SzListForget(*groups);
    kova::accounts::SzListForget(*users);
  }
  return s;
}

Status SetList(KLIBSZLIST* groups, KLIBSZLIST* users) {
  kova::accounts::AdminListWrite g, u;
  KOVA_TRY(ListItems(groups, &g.names));
  KOVA_TRY(ListItems(users, &u.names));
  g.read = kova::accounts::SzListRemembered(groups);
  u.read = kova::accounts::SzListRemembered(users);
  KOVA_TRY(kova::accounts::StoreDomainAdmins(g, u, KOVA_WINS_ADMIN_LIST_MAX));
  // A read list now stands for what its caller wrote, so a later write of
  // it is judged against that (without the memory for it, it is written
  // whole next time).
  for (auto [list, write] : {std::make_pair(groups, &g), std::make_pair(users, &u)})
    if (write->read) kova::accounts::SzListRemember(list, write->names);
  return Status::Ok();
}

Status RealNameGet(const char* name, char* buf, int size) {
  if (name == nullptr || buf == nullptr || size <= 0)
    return KOVA_FAIL(KLIB_ERR_PARAM, "null name or buffer");
  std::string account;
  KOVA_TRY(kova::accounts::LoadUserAccountName(name, &account));
  if (account.size() >= static_cast<size_t>(size)) {
    buf[0] = '\0';
    return KOVA_FAIL(KLIB_ERR_PARAM, "the account name does not fit the buffer");
  }
  std::memcpy(buf, account.c_str(), account.size() + 1);
  return Status::Ok();
}

}  // namespace

extern "C" {

int KOVAGroupDomainAdminListGet(KLIBSZLIST** groups, KLIBSZLIST** users) {
  KOVA_INJECT_OR("KOVAGroupDomainAdminListGet", -1);
  return kova::accounts::Report(ListGet(groups, users));
}

int KOVAWinsDomainSetAdminList(KLIBSZLIST* groups, KLIBSZLIST* users) {
  KOVA_INJECT_OR("KOVAWinsDomainSetAdminList", -1);
  return kova::accounts::Report(SetList(groups, users));
}

int KLIBUserRealNameGet(const char* name, char* buf, int size) {
  KOVA_INJECT_OR("KLIBUserRealNameGet", -1);
  return kova::accounts::Report(RealNameGet(name, buf, size));
}

}  // extern "C"
