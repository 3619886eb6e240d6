// Not built yet: answers 3299 through the normal frame.
#include "Entries.h"
#include "Group.h"

void GroupMemberRemove_v1(KOVA::APIRequest* request, KOVA::APIResponse* response) {
  GroupHandler handler(request, response);
  handler.RemoveMember();
}

void GroupHandler::RemoveMember() { Exit(); }
