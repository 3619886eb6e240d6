/*
 * Keeps the descriptions of a delivered page in a per-thread stack: the constructor puts the new
 * object on top and the destructor restores the one below. Objects must therefore end on their own
 * thread, in reverse order of creation. A lookup asks Current first, then Description.
 */
#include "api/PageDelivery.h"

#include "names/Fold.h"
#include "store/StoreState.h"

namespace kova::accounts {

namespace {

thread_local PageDelivery* tDelivery = nullptr;

}  // namespace

PageDelivery::PageDelivery(Session* db, const std::vector<GroupRecordPtr>& page,
                           std::vector<std::string> descriptions)
    : db_(db),
      generation_(CurrentStore().generation),
      changes_(db->LocalChanges()),
      outer_(tDelivery) {
  for (size_t i = 0; i < page.size() && i < descriptions.size(); ++i) {
    const GroupRecord* rec = page[i].get();
    // emplace keeps the first entry when two names of one kind fold alike.
    if (rec && rec->name)
      descriptions_.emplace(std::make_pair(static_cast<int>(rec->type), Fold(rec->name)),
                            std::move(descriptions[i]));
  }
  tDelivery = this;
}

PageDelivery::~PageDelivery() { tDelivery = outer_; }

const PageDelivery* PageDelivery::Current(Session* db) {
  const PageDelivery* d = tDelivery;
  // Only the top delivery is tested; outer_ is not searched.
  if (d == nullptr || d->db_ != db || d->changes_ != db->LocalChanges() ||
      d->generation_ != CurrentStore().generation)
    return nullptr;
  return d;
}

const std::string* PageDelivery::Description(AUTH_TYPE kind, const std::string& fold) const {
  auto it = descriptions_.find(std::make_pair(static_cast<int>(kind), fold));
  return it == descriptions_.end() ? nullptr : &it->second;
}

}  // namespace kova::accounts
