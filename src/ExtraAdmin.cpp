// Not built yet: answers 3299.
#include "Entries.h"

namespace {
void NotBuilt(KOVA::APIResponse* response) { response->SetError(3299, Json::Value()); }
}  // namespace

void GroupExtraAdminGet_v1(KOVA::APIRequest*, KOVA::APIResponse* response) { NotBuilt(response); }
void GroupExtraAdminSet_v1(KOVA::APIRequest*, KOVA::APIResponse* response) { NotBuilt(response); }
void GroupExtraAdminAdd_v1(KOVA::APIRequest*, KOVA::APIResponse* response) { NotBuilt(response); }
void GroupExtraAdminDelete_v1(KOVA::APIRequest*, KOVA::APIResponse* response) { NotBuilt(response); }
