// One page of groups, for KLIBGroupInfoEnumBySubstr: filter, order and
// paging run in SQL, and only the page's groups are read with their members.
#pragma once

#include <string>
#include <vector>

#include "store/Db.h"
#include "store/Records.h"
#include "store/Status.h"

namespace kova::accounts {

struct GroupPageQuery {
  int kinds = 0;        // AUTH_TYPE flags, combined or not
  std::string domain;   // "" all domains; restricts domain groups only
  std::string substr;   // "" all; matched without regard to case
  int offset = 0;       // >= 0
  int limit = -1;       // -1 no limit
};

// *total: all groups matching the filter; *page: the page's records in
// caseless name order, each owning its member list; *descriptions: their
// descriptions, in the same order ("" when absent). Count and page come
// from one snapshot of the store. KLIB_ERR_PARAM for kinds naming no group
// kind.
Status ReadGroupPage(Session* db, const GroupPageQuery& query, int* total,
                     std::vector<GroupRecordPtr>* page, std::vector<std::string>* descriptions);

}  // namespace kova::accounts
