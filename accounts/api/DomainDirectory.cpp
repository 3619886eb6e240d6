// The domain directory database's enumeration: an options handle, then one
// call that hands each record of the page to the caller as attribute names
// and values ("Name", "Description", "FullName", "Email", "ManagedBy"; a null
// value where the directory has none).
//
// Without a sort attribute the page is in name order, ascending; with one,
// descending unless KOVAWinsDomainEnumOptSetSortASC asked otherwise. As in
// the group enumeration, the page is read before the first callback; a
// negative callback result drops that record, a positive one stops early.
#include <new>
#include <string>
#include <vector>

#include "api/Frame.h"
#include "kova/klib_error.h"
#include "kova/wins.h"
#include "store/Db.h"
#include "store/DomainDirectory.h"

struct KOVA_WINS_ENUM_OPT {
  kova::accounts::DirectoryQuery query;
};

namespace {

using kova::accounts::Report;
using kova::accounts::Status;

int BadParam(const char* why) { return Report(KOVA_FAIL(KLIB_ERR_PARAM, why)); }

}  // namespace

extern "C" {

int KOVAWinsDomainEnumOptAlloc(KOVA_WINS_ENUM_OPT** opt) {
  KOVA_INJECT_OR("KOVAWinsDomainEnumOptAlloc", -1);
  if (opt == nullptr) return BadParam("null option handle address");
  *opt = new (std::nothrow) KOVA_WINS_ENUM_OPT();
  if (*opt == nullptr) return Report(KOVA_FAIL(KLIB_ERR_NOMEM, "no memory for options"));
  return 0;
}

void KOVAWinsDomainEnumOptFree(KOVA_WINS_ENUM_OPT* opt) { delete opt; }

int KOVAWinsDomainEnumOptAddSearchFields(KOVA_WINS_ENUM_OPT* opt, const char* attr) {
  KOVA_INJECT_OR("KOVAWinsDomainEnumOptAddSearchFields", -1);
  if (opt == nullptr) return BadParam("null options");
  const int field = kova::accounts::DirectoryFieldOf(attr);
  if (field < 0) return BadParam("unknown search attribute");
  opt->query.search_fields |= 1u << field;
  return 0;
}

int KOVAWinsDomainEnumOptSetStart(KOVA_WINS_ENUM_OPT* opt, int start) {
  KOVA_INJECT_OR("KOVAWinsDomainEnumOptSetStart", -1);
  if (opt == nullptr || start < 0) return BadParam("bad start");
  opt->query.start = start;
  return 0;
}

int KOVAWinsDomainEnumOptSetLimit(KOVA_WINS_ENUM_OPT* opt, int limit) {
  KOVA_INJECT_OR("KOVAWinsDomainEnumOptSetLimit", -1);
  if (opt == nullptr || limit < -1) return BadParam("bad limit");
  opt->query.limit = limit;
  return 0;
}

int KOVAWinsDomainEnumOptSetUGType(KOVA_WINS_ENUM_OPT* opt, int type) {
  KOVA_INJECT_OR("KOVAWinsDomainEnumOptSetUGType", -1);
  // The directory holds groups only.
  if (opt == nullptr || type != 1) return BadParam("bad record type");
  return 0;
}

int KOVAWinsDomainEnumOptSetSearchSubString(KOVA_WINS_ENUM_OPT* opt, const char* substr) {
  KOVA_INJECT_OR("KOVAWinsDomainEnumOptSetSearchSubString", -1);
  if (opt == nullptr) return BadParam("null options");
  opt->query.substr = substr != nullptr ? substr : "";
  return 0;
}

int KOVAWinsDomainEnumOptSetDomain(KOVA_WINS_ENUM_OPT* opt, const char* domain) {
  KOVA_INJECT_OR("KOVAWinsDomainEnumOptSetDomain", -1);
  if (opt == nullptr) return BadParam("null options");
  opt->query.domain = domain != nullptr ? domain : "";
  return 0;
}

int KOVAWinsDomainEnumOptSetOU(KOVA_WINS_ENUM_OPT* opt, const char* ou) {
  KOVA_INJECT_OR("KOVAWinsDomainEnumOptSetOU", -1);
  if (opt == nullptr) return BadParam("null options");
  opt->query.ou = ou != nullptr ? ou : "";
  return 0;
}

int KOVAWinsDomainEnumOptAddSortFields(KOVA_WINS_ENUM_OPT* opt, const char* attr) {
  KOVA_INJECT_OR("KOVAWinsDomainEnumOptAddSortFields", -1);
  if (opt == nullptr) return BadParam("null options");
  const int field = kova::accounts::DirectoryFieldOf(attr);
  if (field < 0) return BadParam("unknown sort attribute");
  // The first sort attribute counts; later ones are accepted and unused.
  if (opt->query.sort_field < 0) opt->query.sort_field = field;
  return 0;
}

int KOVAWinsDomainEnumOptSetSortASC(KOVA_WINS_ENUM_OPT* opt, int asc) {
  KOVA_INJECT_OR("KOVAWinsDomainEnumOptSetSortASC", -1);
  if (opt == nullptr) return BadParam("null options");
  opt->query.ascending = asc != 0;
  return 0;
}

int KOVAWinsDomainCoreFullDbEnum(KOVA_WINS_ENUM_OPT* opt, DomainDbEnumCB cb, void* ctx) {
  using namespace kova::accounts;
  KOVA_INJECT_OR("KOVAWinsDomainCoreFullDbEnum", -1);
  if (opt == nullptr || cb == nullptr) return BadParam("null options or callback");
  int total = 0;
  std::vector<DirectoryRecord> page;
  {
    Session* db = nullptr;
    Status s = Connection(&db);
    if (s.ok()) s = ReadDirectoryPage(db, opt->query, &total, &page);
    if (!s.ok()) return Report(s);
  }
  const LateFailure late("KOVAWinsDomainCoreFullDbEnum");
  int delivered = 0;
  for (const DirectoryRecord& rec : page) {
    if (late.Due(delivered)) break;
    const char* values[kDirFieldCount];
    for (int i = 0; i < kDirFieldCount; ++i)
      values[i] = rec.values[i] ? rec.values[i]->c_str() : nullptr;
    const char* names[kDirFieldCount];
    for (int i = 0; i < kDirFieldCount; ++i) names[i] = kDirectoryAttributes[i];
    if (cb(ctx, kDirFieldCount, values, names) > 0) break;
    ++delivered;
  }
  return late.Outcome(total);
}

}  // extern "C"
