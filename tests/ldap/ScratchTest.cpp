/*
 * Drives the command line against one slapd and one store through a series of refreshes, printing
 * each status and output to be read by eye; the only assertion is that slapd started. Settings
 * stay in the store between calls, so each refresh runs under everything set before it, and the
 * order of the steps matters.
 */
#include <gtest/gtest.h>
#include "Slapd.h"
#include "TempStore.h"
namespace kova::test {
TEST(Scratch, Refresh) {
  std::string ldif = UserLdif("ann", 5000) + GroupLdif(false, "staff", 6000, {"ann", "bob"}, "The staff") + GroupLdif(false, "École", 6001, {"ann"});
  for (int i = 0; i < 300; ++i) ldif += GroupLdif(false, "g" + std::to_string(i), 7000 + i, {});
  // Shares gid 7000 with g0 from the loop above.
  ldif += GroupLdif(false, "dup", 7000, {});
  Slapd s({}, ldif);
  ASSERT_TRUE(s.ok());
  TempStore st;
  auto cli = [&](std::vector<std::string> a) { std::vector<std::string> all{"--store", st.store_path(), "--root", st.root()}; all.insert(all.end(), a.begin(), a.end()); CliResult r = RunCli(all); std::cout << r.status << " " << r.out << r.err; return r; };
  cli({"config", "set", "ldap.uri", s.uri()});
  cli({"config", "set", "ldap.bind_dn", Slapd::kReaderDn});
  cli({"config", "set", "ldap.secret_file", s.secret_file()});
  cli({"config", "set", "ldap.base_dn", Slapd::kSuffix});
  cli({"ldap", "refresh"});
  // Repeated with nothing changed in the directory.
  cli({"ldap", "refresh"});
  cli({"ldap", "status"});
  std::cout << st.Export()["ldap"]["groups"][0].toStyledString() << "\n";
  cli({"config", "set", "ldap.bind_dn", Slapd::kLimitedDn});
  cli({"ldap", "refresh"});
  cli({"config", "set", "ldap.secret_file", s.wrong_secret_file()});
  cli({"ldap", "refresh"});
  cli({"ldap", "status"});
  // The reader's DN and secret go back first, so the paused server is the only obstacle to the
  // next refresh.
  cli({"config", "set", "ldap.bind_dn", Slapd::kReaderDn});
  cli({"config", "set", "ldap.secret_file", s.secret_file()});
  cli({"config", "set", "ldap.timeout_ms", "700"});
  s.Pause();
  cli({"ldap", "refresh"});
  s.Resume();
  cli({"ldap", "status"});
  system(("head -3 " + st.root() + "/usr/kova/etc/private/ldap_group").c_str());
}
}
