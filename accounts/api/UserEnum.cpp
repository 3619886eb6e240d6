// User enumerations: pages of user records through a callback, and lists of
// user names. Filter, order and paging are the store's (store/UserEnum.h).
//
// `flags` and `substr_flags` are reserved and ignored. A user callback's
// non-zero result stops the page early; the total is still returned. A null
// callback is allowed and just counts. Callbacks run while the store is
// being read: they may call the library's lookups, not its writers.
#include <new>
#include <string>

#include "api/Frame.h"
#include "api/SzList.h"
#include "kova/account.h"
#include "kova/klib_error.h"
#include "kova/klib_szlist.h"
#include "store/Db.h"
#include "store/Records.h"
#include "store/UserEnum.h"

using kova::accounts::Status;

namespace {

Status InfoEnum(int type, int offset, int limit, const char* substr, UserInfoEnumCB cb,
                void* ctx, const kova::accounts::LateFailure& late, int* total) {
  kova::accounts::Session* db = nullptr;
  KOVA_TRY(kova::accounts::Connection(&db));
  kova::accounts::UserPageQuery query;
  query.kinds = type;
  query.substr = substr ? substr : "";
  query.offset = offset;
  query.limit = limit;
  Status delivered = Status::Ok();
  int count = 0;
  KOVA_TRY(kova::accounts::ReadUserPage(
      db, query, total, [&](const kova::accounts::UserRow& row) {
        if (cb == nullptr) return true;
        if (late.Due(count)) return false;
        kova::accounts::UserRecordPtr rec(kova::accounts::NewUserRecord(
            row.name, row.uid, row.type, row.description, row.enabled));
        if (!rec) {
          delivered = KOVA_FAIL(KLIB_ERR_NOMEM, "no memory for a user record");
          return false;
        }
        ++count;
        return cb(rec.get(), nullptr, ctx) == 0;
      }));
  return delivered;
}

// Appends the names to *list; on failure the list is as it was.
Status NameEnum(KLIBSZLIST** list, int type, const char* substr, int* appended) {
  if (list == nullptr || *list == nullptr) return KOVA_FAIL(KLIB_ERR_PARAM, "null list");
  kova::accounts::Session* db = nullptr;
  KOVA_TRY(kova::accounts::Connection(&db));
  const int before = (*list)->count;
  Status s = kova::accounts::ReadUserNames(
      db, type, substr ? substr : "", [&](const std::string& name) {
        if (kova::accounts::SzListPush(list, name.c_str()) < 0)
          return KOVA_FAIL(KLIB_ERR_NOMEM, "user name list cannot grow");
        return Status::Ok();
      });
  if (!s.ok()) {
    kova::accounts::SzListTruncate(*list, before);
    return s;
  }
  *appended = (*list)->count - before;
  return Status::Ok();
}

int Result(const Status& s, int value) {
  return s.ok() ? value : kova::accounts::Report(s);
}

// Nothing may leave the library as an exception: running out of memory on
// the way (strings, the sinks) is reported like any other failure.
template <typename Work>
Status Guarded(Work work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return KOVA_FAIL(KLIB_ERR_NOMEM, "out of memory");
  }
}

}  // namespace

extern "C" {

int KLIBUserInfoEnum(int type, int /*flags*/, int offset, int limit, UserInfoEnumCB cb,
                     void* ctx) {
  KOVA_INJECT_OR("KLIBUserInfoEnum", -1);
  const kova::accounts::LateFailure late("KLIBUserInfoEnum");
  int total = 0;
  Status s = Guarded([&] { return InfoEnum(type, offset, limit, nullptr, cb, ctx, late, &total); });
  return s.ok() ? late.Outcome(total) : Result(s, total);
}

int KLIBUserInfoEnumBySubstr(int type, int /*flags*/, int offset, int limit, const char* substr,
                             int /*substr_flags*/, UserInfoEnumCB cb, void* ctx) {
  KOVA_INJECT_OR("KLIBUserInfoEnumBySubstr", -1);
  const kova::accounts::LateFailure late("KLIBUserInfoEnumBySubstr");
  int total = 0;
  Status s = Guarded([&] { return InfoEnum(type, offset, limit, substr, cb, ctx, late, &total); });
  return s.ok() ? late.Outcome(total) : Result(s, total);
}

int KLIBUserEnum(KLIBSZLIST** list, int type, int /*flags*/) {
  KOVA_INJECT_OR("KLIBUserEnum", -1);
  int appended = 0;
  Status s = Guarded([&] { return NameEnum(list, type, nullptr, &appended); });
  return Result(s, appended);
}

int KLIBUserEnumBySubstr(KLIBSZLIST** list, int type, int /*flags*/, const char* substr,
                         int /*substr_flags*/) {
  KOVA_INJECT_OR("KLIBUserEnumBySubstr", -1);
  int appended = 0;
  Status s = Guarded([&] { return NameEnum(list, type, substr, &appended); });
  return Result(s, appended);
}

}  // extern "C"
