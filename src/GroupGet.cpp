// Not built yet: answers 3299 through the normal frame.
#include "Entries.h"
#include "Group.h"

void GroupGet_v1(KOVA::APIRequest* request, KOVA::APIResponse* response) {
  GroupHandler handler(request, response);
  handler.Get();
}

void GroupHandler::Get() { Exit(); }
