// The host refreshes the directory cache on a thread of its own: with
// ldap.refresh_s set, the directory's groups reach "list" without any
// `ldap refresh`, and later changes follow; with 0 nothing is read.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "DirectoryKit.h"
#include "Host.h"
#include "Slapd.h"
#include "TempStore.h"

namespace kova::test::directory {
namespace {

// Asks "list" type "ldap" until the answer has `total` groups or 20 s pass.
bool ListReaches(Host& host, int total) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    Json::Value answer = host.Call("KOVA.Core.Group", "list", ParseJson(R"({"type": "ldap"})"));
    if (Succeeded(answer) && answer["data"]["total"] == total) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(HostRefresh, TheHostReadsTheDirectoryInTheBackground) {
  Slapd slapd(SlapdConfig{}, GroupLdif(false, "staff", 6000, {"ann"}));
  ASSERT_TRUE(slapd.ok());
  TempStore store;
  PointAt(store, slapd);
  Set(store, "ldap.refresh_s", "1");
  Host host(store);
  EXPECT_TRUE(ListReaches(host, 1));
  ASSERT_TRUE(slapd.Modify("dn: cn=crew,ou=groups,dc=example,dc=com\nchangetype: add\n"
                           "objectClass: posixGroup\ncn: crew\ngidNumber: 6001\n\n"));
  EXPECT_TRUE(ListReaches(host, 2));
}

TEST(HostRefresh, ZeroTurnsTheBackgroundRefreshOff) {
  Slapd slapd(SlapdConfig{}, GroupLdif(false, "staff", 6000, {"ann"}));
  ASSERT_TRUE(slapd.ok());
  TempStore store;
  PointAt(store, slapd);
  Set(store, "ldap.refresh_s", "0");
  Host host(store);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(Status(store)["last_success"], Json::Value());
  EXPECT_EQ(ErrorCode(host.Call("KOVA.Core.Group", "list", ParseJson(R"({"type": "ldap"})"))), 3214);
}

}  // namespace
}  // namespace kova::test::directory
