// Enumerations of users in the store: filter, caseless order and paging run
// in SQL, so a page costs one indexed walk and never holds every row.
#pragma once

#include <functional>
#include <string>

#include "store/Db.h"
#include "store/Lookup.h"
#include "store/Status.h"

namespace kova::accounts {

// The AUTH_TYPE flags a user enumeration understands.
inline constexpr int kUserKinds = AUTH_TYPE_LOCAL | AUTH_TYPE_DOMAIN | AUTH_TYPE_LDAP;

struct UserPageQuery {
  int kinds = AUTH_TYPE_LOCAL;  // AUTH_TYPE flags, combined or not
  std::string substr;           // "" all; else names containing it, caselessly
  int offset = 0;               // >= 0
  int limit = -1;               // -1 no limit
};

// Called per user of the page, in caseless name order; false stops the walk.
using UserRowSink = std::function<bool(const UserRow&)>;
// Called per name, in caseless name order; a failure stops the walk with it.
using UserNameSink = std::function<Status(const std::string&)>;

// *total: every user matching the filter, from one COUNT; then the page's
// users go to `sink`. Count and page come from one snapshot of the store.
// `sink` runs while the store is being read: it may read the store, never
// write it. KLIB_ERR_PARAM for kinds naming no user kind or a bad window.
Status ReadUserPage(Session* db, const UserPageQuery& query, int* total, const UserRowSink& sink);

// The names of all users of `kinds` that contain `substr` ("" all), to `sink`.
Status ReadUserNames(Session* db, int kinds, const std::string& substr,
                     const UserNameSink& sink);

}  // namespace kova::accounts
