// Not built yet: answers 3299 through the normal frame.
#include "Entries.h"
#include "Group.h"

void GroupAdminCheck_v1(KOVA::APIRequest* request, KOVA::APIResponse* response) {
  GroupHandler handler(request, response);
  handler.CheckAdminGroup();
}

void GroupMemberAdminCheck_v1(KOVA::APIRequest* request, KOVA::APIResponse* response) {
  GroupHandler handler(request, response);
  handler.CheckAdminMember();
}

void GroupHandler::CheckAdminGroup() { Exit(); }
void GroupHandler::CheckAdminMember() { Exit(); }
