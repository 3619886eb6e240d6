// Not built yet: answers 3299 through the normal frame.
#include "Entries.h"
#include "Group.h"

void GroupCreate_v1(KOVA::APIRequest* request, KOVA::APIResponse* response) {
  GroupHandler handler(request, response);
  handler.Create();
}

void GroupHandler::Create() { Exit(); }
