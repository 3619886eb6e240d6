// kova-accounts config get/set/unset/list: known keys only, values judged by
// their key's kind, one key changed at a time and nothing else touched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TempStore.h"

namespace kova::test {
namespace {

// Runs the config commands through RunCli against a temporary store and judges them by exit
// status, printed text and what the store holds afterwards. The fixture puts the store and root
// options in front of each command, so its tests name only the part after "config". Where a test
// expects no change it compares the store file byte for byte through this reader; where it expects
// one it compares exported JSON. The last test does without the fixture because it needs a path
// where no store exists.
std::string FileBytes(const std::string& path) {
  // Binary mode keeps the bytes as they are on disk. A path that cannot be opened reads as an
  // empty string, not as a failure.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ConfigCli : public ::testing::Test {
 protected:
  // Empty args leave a bare "config", which the last row of the refusal table relies on.
  CliResult Config(const std::vector<std::string>& args) {
    std::vector<std::string> all{"--store", store_.store_path(), "--root", store_.root(), "config"};
    all.insert(all.end(), args.begin(), args.end());
    return RunCli(all);
  }
  // The stored 9 differs from the fallback of 128, so unsetting maxgroups is seen to reach the
  // default and not the seeded value. The group gives the whole-store comparison something outside
  // the configuration to guard.
  TempStore store_{R"json({"config": {"maxgroups": "9"},
                           "groups": [{"name": "keep", "gid": 7}]})json"};
};

// The rows share one store, and each ends with an unset, so the second ldap.uri row starts from an
// unset key again.
TEST_F(ConfigCli, SetGetUnsetRoundTrips) {
  struct Case {
    std::string key, value, fallback;  // fallback: what get says once unset
  } cases[] = {
      {"maxgroups", "40", "128"},
      {"ldap.uri", "ldap://127.0.0.1:3389/", ""},
      {"ldap.uri", "ldapi://%2Ftmp%2Fslapd.sock", ""},
      {"ldap.bind_dn", "cn=reader,dc=example,dc=com", ""},
      {"ldap.base_dn", "dc=example,dc=com", ""},
      {"ldap.secret_file", "/etc/kova/ldap.secret", ""},
      {"ldap.group_filter", "(&(objectClass=posixGroup)(cn=a*))", "(objectClass=posixGroup)"},
      {"ldap.schema", "rfc2307bis", "rfc2307"},
      {"ldap.tls", "starttls", "none"},
      {"ldap.domain", "example.com", ""},
      {"ldap.page_size", "1000", "500"},
      {"ldap.refresh_s", "0", "300"},
      {"nss.group_file", "/var/lib/extrausers/group", ""},
      {"nss.gid_max", "4294967294", "59999"},
      {"nss.users", "true", "false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + "=" + c.value);
    EXPECT_EQ(Config({"set", c.key, c.value}).status, 0);
    CliResult got = Config({"get", c.key});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, c.value + "\n");
    EXPECT_EQ(Config({"unset", c.key}).status, 0);
    // A key without a default prints an empty line once unset. The first row prints 40 while set
    // and 128 afterwards.
    EXPECT_EQ(Config({"get", c.key}).out, c.fallback + "\n");
  }
}

// Unknown keys, unfit values, missing arguments and unknown subcommands all end with status 2.
TEST_F(ConfigCli, RefusesUnknownKeysAndUnfitValuesLeavingTheStore) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"set", "ldap.password", "x"}, "unknown configuration key: ldap.password"},
      {{"get", "nss"}, "unknown configuration key: nss"},
      {{"unset", "other"}, "unknown configuration key: other"},
      {{"set", "maxgroups", "abc"}, "maxgroups must be a whole number"},
      {{"set", "maxgroups", "-1"}, "maxgroups must be a whole number"},
      {{"set", "maxgroups", "99999999999"}, "maxgroups must be a whole number"},
      {{"set", "ldap.page_size", "0"}, "ldap.page_size must be a whole number from 1"},
      {{"set", "ldap.uri", "http://127.0.0.1/"}, "ldap.uri must be one ldap://"},
      {{"set", "ldap.uri", "ldap://a ldap://b"}, "ldap.uri must be one ldap://"},
      {{"set", "ldap.base_dn", "example"}, "ldap.base_dn must be a distinguished name"},
      {{"set", "ldap.group_filter", "objectClass=x"}, "ldap.group_filter must be a search filter"},
      {{"set", "ldap.group_filter", "(a=b))("}, "ldap.group_filter must be a search filter"},
      {{"set", "ldap.schema", "ad"}, "ldap.schema must be one of rfc2307|rfc2307bis"},
      {{"set", "ldap.tls", "ssl"}, "ldap.tls must be one of none|starttls"},
      {{"set", "ldap.secret_file", "ldap.secret"}, "ldap.secret_file must be an absolute path"},
      {{"set", "ldap.domain", "a@b"}, "ldap.domain must be a domain"},
      {{"set", "ldap.bind_dn", "cn=x\n,dc=y"}, "ldap.bind_dn must be"},
      {{"set", "nss.gid_min", "4294967295"}, "nss.gid_min must be a whole number from 0 to 4294967294"},
      {{"set", "nss.group_file", "group"}, "nss.group_file must be an absolute path"},
      {{"set", "nss.users", "yes"}, "nss.users must be true or false"},
      {{"set", "maxgroups"}, "usage: config set KEY VALUE"},
      {{"drop", "maxgroups"}, "unknown config command: drop"},
      {{}, "config needs get, set, unset or list"},
  };
  // Read once before the loop and compared once after it, so a write by any of the refused
  // commands shows up at the end.
  std::string bytes = FileBytes(store_.store_path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    CliResult r = Config(c.args);
    EXPECT_EQ(r.status, 2);
    // A substring search lets a row give only the start of a longer message.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(FileBytes(store_.store_path()), bytes);
}

TEST_F(ConfigCli, ChangesOnlyTheOneKey) {
  Json::Value before = store_.Export();
  ASSERT_EQ(Config({"set", "ldap.uri", "ldap://127.0.0.1:3389"}).status, 0);
  ASSERT_EQ(Config({"set", "maxgroups", "12"}).status, 0);
  Json::Value after = store_.Export();
  // The earlier export is edited into the expected result, so a difference anywhere else in the
  // store, such as in the group, fails the comparison.
  before["config"]["maxgroups"] = "12";
  before["config"]["ldap.uri"] = "ldap://127.0.0.1:3389";
  EXPECT_EQ(after, before);
  // Unsetting what is not set writes nothing.
  std::string bytes = FileBytes(store_.store_path());
  EXPECT_EQ(Config({"unset", "ldap.tls"}).status, 0);
  EXPECT_EQ(FileBytes(store_.store_path()), bytes);
}

// The lines looked for cover a stored value, a default, a key with neither, a key that falls back
// on another key, and a stored key the command does not know. ldap.group_base still prints as
// unset although ldap.base_dn, its fallback, has been set.
TEST_F(ConfigCli, ListsEveryKnownKeyWithDefaultsAndStrays) {
  store_.Import(R"json({"config": {"maxgroups": "9", "legacy": "1"}})json");
  ASSERT_EQ(Config({"set", "ldap.base_dn", "dc=example,dc=com"}).status, 0);
  CliResult r = Config({"list"});
  ASSERT_EQ(r.status, 0);
  for (const char* line : {"maxgroups=9\n", "ldap.base_dn=dc=example,dc=com\n",
                           "ldap.page_size=500  (default)\n", "ldap.uri  (unset)\n",
                           "ldap.group_base  (unset: ldap.base_dn)\n",
                           "legacy=1  (not a known key)\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

TEST(ConfigCliStore, AMissingStoreIsNotCreated) {
  TempDir dir;
  std::string path = dir.Join("none.db");
  CliResult r = RunCli({"--store", path, "config", "set", "maxgroups", "3"});
  // The key and value are both acceptable, so the failure comes from the store, and its status is
  // 1 where refused arguments give 2.
  EXPECT_EQ(r.status, 1);
  struct stat st;
  EXPECT_NE(stat(path.c_str(), &st), 0);
}

}  // namespace
}  // namespace kova::test
