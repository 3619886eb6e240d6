// The store content of the tests where many clients write at once, each
// with users of its own: the built-in groups and "admin" as `init` makes
// them (kInitFixture), and `per_client` users for each client. A test adds
// what else it needs (a "maxgroups", groups shared by all, a joined domain)
// before it imports the fixture.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>

namespace kova::test {

struct ClientUsers {
  int clients = 0;
  int per_client = 0;
  uint32_t first_uid = 0;              // client c's user i: first_uid + 10 * c + i
  std::string (*name)(int c, int i);   // client c's user i's name
};

// The import JSON as a value, for the test to add to.
Json::Value ClientUsersFixture(const ClientUsers& users);

}  // namespace kova::test
