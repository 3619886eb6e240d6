/*
 * Serves one API method that reads group 0 and answers its gid, through a table ended by a null
 * row.
 */
#include "BenchFloor.h"

#include "kova/account.h"

namespace kova::host {

namespace {

void FloorRead(KOVA::APIRequest* /*request*/, KOVA::APIResponse* response) {
  GroupRecord* rec = nullptr;
  const int rc = KOVAGroupGetByGID(0, &rec);
  Json::Value data(Json::objectValue);
  if (rc >= 0 && rec != nullptr) data["gid"] = Json::UInt(rec->gid);
  // Freed on success and failure alike, and only after the gid was copied into data.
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

const APIMethodEntry* BenchFloorTable() { return kTable; }

}  // namespace kova::host
