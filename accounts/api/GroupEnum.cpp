// KLIBGroupInfoEnumBySubstr: one page of groups, each handed to the caller's
// callback with its member list.
//
// The page is read in full from one snapshot before the first callback runs,
// so a callback may call any library function (writers included) and a store
// failure never leaves a half-delivered page. The descriptions the
// callback asks for of listed groups come from the same read
// (api/PageDelivery.h). A negative callback result
// drops that group and the enumeration goes on; a positive one stops it. The
// result is the number of all matching groups either way.
#include "api/Frame.h"
#include "api/PageDelivery.h"
#include "kova/account.h"
#include "kova/klib_error.h"
#include "store/Db.h"
#include "store/GroupEnum.h"

extern "C" int KLIBGroupInfoEnumBySubstr(int type, const char* domain, int offset, int limit,
                                         const char* substr, int /*flags*/, GroupInfoEnumCB cb,
                                         void* ctx) {
  using namespace kova::accounts;
  KOVA_INJECT_OR("KLIBGroupInfoEnumBySubstr", -1);
  if (cb == nullptr) return Report(KOVA_FAIL(KLIB_ERR_PARAM, "no callback"));

  GroupPageQuery query;
  query.kinds = type;
  query.domain = domain != nullptr ? domain : "";
  query.substr = substr != nullptr ? substr : "";
  query.offset = offset;
  query.limit = limit;
  int total = 0;
  std::vector<GroupRecordPtr> page;
  std::vector<std::string> descriptions;
  Session* db = nullptr;
  Status s = Connection(&db);
  if (s.ok()) s = ReadGroupPage(db, query, &total, &page, &descriptions);
  if (!s.ok()) return Report(s);
  const PageDelivery delivery(db, page, std::move(descriptions));
  const LateFailure late("KLIBGroupInfoEnumBySubstr");
  int delivered = 0;
  for (GroupRecordPtr& rec : page) {
    if (late.Due(delivered)) break;
    if (cb(rec.get(), nullptr, ctx) > 0) break;
    ++delivered;
  }
  return late.Outcome(total);
}
