// How the connection is made: StartTLS, where the server's certificate must
// chain to ldap.ca_file (a server whose certificate another CA signed is
// refused before the password is sent), and a Unix socket (ldapi://).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DirectoryKit.h"
#include "Slapd.h"
#include "TempStore.h"

namespace kova::test::directory {
namespace {

TEST(DirectoryTls, StartTlsTrustsOnlyTheConfiguredCa) {
  SlapdConfig config;
  config.tls = true;
  Slapd slapd(config, GroupLdif(false, "staff", 6000, {"ann"}));
  ASSERT_TRUE(slapd.ok());
  struct Case {
    std::string ca_file;
    int status;
    std::string message;  // part of standard error on failure
  } cases[] = {
      {slapd.ca_file(), 0, ""},
      {slapd.other_ca_file(), 1, "ldap refresh: StartTLS refused: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ca_file);
    TempStore store;
    PointAt(store, slapd);
    Set(store, "ldap.tls", "starttls");
    Set(store, "ldap.ca_file", c.ca_file);
    CliResult r = Refresh(store);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(Status(store)["groups"], c.status == 0 ? 1 : 0);
  }
}

TEST(DirectorySocket, AnLdapiUriReadsTheSameServer) {
  Slapd slapd(SlapdConfig{}, GroupLdif(false, "staff", 6000, {"ann"}));
  ASSERT_TRUE(slapd.ok());
  TempStore store;
  PointAt(store, slapd);
  Set(store, "ldap.uri", slapd.ldapi_uri());
  CliResult r = Refresh(store);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Status(store)["groups"], 1);
}

}  // namespace
}  // namespace kova::test::directory
