/*
 * Builds import JSON by taking "admin" and the groups from the parsed init fixture and generating
 * the clients' users in between.
 */
#include "ClientUsers.h"

#include "TempStore.h"

namespace kova::test {

Json::Value ClientUsersFixture(const ClientUsers& users) {
  const Json::Value init = ParseJson(kInitFixture);
  Json::Value f(Json::objectValue);
  for (const Json::Value& u : init["users"])
    if (u["name"] == "admin") f["users"].append(u);
  for (int c = 0; c < users.clients; ++c) {
    for (int i = 0; i < users.per_client; ++i) {
      Json::Value u(Json::objectValue);
      u["name"] = users.name(c, i);
      // With first_uid 5000, client 2's user 3 gets 5023; uids stay distinct while per_client is
      // at most 10.
      u["uid"] = users.first_uid + 10 * c + i;
      f["users"].append(u);
    }
  }
  f["groups"] = init["groups"];
  return f;
}

}  // namespace kova::test
