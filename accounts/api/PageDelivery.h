// While an enumeration hands its page to the caller's callback, the calls
// the callback makes on this thread are part of the enumeration's own call.
// They may answer from what the page read -- one view of the store for the
// whole page, as the page itself is -- instead of asking the store again,
// as long as this thread has written nothing and not switched stores since.
// A page of 100 groups then costs one read of the store, not 200 more.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kova/account.h"
#include "store/Db.h"
#include "store/Records.h"

namespace kova::accounts {

class PageDelivery {
 public:
  // `descriptions` in the order of `page` (store/GroupEnum.h).
  PageDelivery(Session* db, const std::vector<GroupRecordPtr>& page,
               std::vector<std::string> descriptions);
  ~PageDelivery();
  PageDelivery(const PageDelivery&) = delete;
  PageDelivery& operator=(const PageDelivery&) = delete;

  // The delivery in force on this thread on session `db`, or null.
  static const PageDelivery* Current(Session* db);

  // The description of the listed group of kind `kind` whose name folds to
  // `fold`; null when the page does not list it.
  const std::string* Description(AUTH_TYPE kind, const std::string& fold) const;

 private:
  Session* db_;
  uint64_t generation_;
  int64_t changes_;
  std::map<std::pair<int, std::string>, std::string> descriptions_;
  PageDelivery* outer_;
};

}  // namespace kova::accounts
