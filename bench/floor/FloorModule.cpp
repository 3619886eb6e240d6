// KOVA.Bench.Floor.so: the benchmarks' HTTP floor, a module the host loads
// with --module like any other. Its one row lets a benchmark time the whole
// HTTP path -- token, body, routing, answer -- around the least work a
// request can do against the store: one indexed read through the account
// library.
#include "kova/account.h"
#include "kova/webapi.h"

namespace {

// "KOVA.Bench.Floor" version 1 "read": reads the group with number 0 by its
// unique gid index and answers {"gid": 0}; 3211 when the read fails.
void FloorRead(KOVA::APIRequest* /*request*/, KOVA::APIResponse* response) {
  GroupRecord* rec = nullptr;
  const int rc = KOVAGroupGetByGID(0, &rec);
  Json::Value data(Json::objectValue);
  if (rc >= 0 && rec != nullptr) data["gid"] = Json::UInt(rec->gid);
  KOVAGroupFree(rec);
  if (rc < 0) {
    response->SetError(3211, Json::Value());
    return;
  }
  response->SetSuccess(data);
}

const APIMethodEntry kTable[] = {
    {"KOVA.Bench.Floor", 1, "read", FloorRead},
    {nullptr, 0, nullptr, nullptr},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const APIMethodEntry* GetAPITable() {
  return kTable;
}
