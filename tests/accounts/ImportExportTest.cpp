// kova-accounts import/export/init: refusals name the place and change
// nothing; export -> import -> export is stable; import is atomic for
// readers in other processes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "TempStore.h"
#include "kova/account.h"

namespace kova::test {
namespace {

struct Refusal {
  std::string json;
  std::string message;  // part of the error line
};

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One store for the whole table: each refused run must leave its file
// byte for byte as it was (the tool closes the store fully, so a write that
// happened would show), and the export agrees at the end.
class ImportRefusal : public ::testing::TestWithParam<Refusal> {
 protected:
  static void SetUpTestSuite() {
    store_ = new TempStore(R"json({"groups": [{"name": "keep", "gid": 7}]})json");
    before_ = new Json::Value(store_->Export());
  }
  static void TearDownTestSuite() {
    EXPECT_EQ(store_->Export(), *before_);
    delete before_;
    delete store_;
  }
  static TempStore* store_;
  static Json::Value* before_;
};
TempStore* ImportRefusal::store_ = nullptr;
Json::Value* ImportRefusal::before_ = nullptr;

TEST_P(ImportRefusal, ExitsTwoNamingThePlaceAndKeepsTheStore) {
  std::string bytes = FileBytes(store_->store_path());
  CliResult r = RunCli({"--store", store_->store_path(), "--root", store_->root(), "import", "-"},
                       GetParam().json);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
  EXPECT_EQ(FileBytes(store_->store_path()), bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ImportRefusal,
    ::testing::Values(
        Refusal{"", "not valid JSON"}, Refusal{"{\"groups\": [", "not valid JSON"},
        Refusal{"{} {}", "not valid JSON"}, Refusal{"[]", "must be a JSON object"},
        Refusal{R"({"group": []})", "group: unknown key"},
        Refusal{R"({"groups": {}})", "groups: must be an array"},
        Refusal{R"({"groups": [{"name": "a", "gid": 1}, {"name": "Staff", "gid": 2},
                               {"name": "STAFF", "gid": 3}]})",
                "groups[2].name: duplicate name \"STAFF\""},
        Refusal{R"({"groups": [{"name": "a", "gid": 1}, {"name": "b", "gid": 1}]})",
                "groups[1].gid: duplicate number 1"},
        Refusal{R"({"groups": [{"name": "a:b", "gid": 1}]})", "groups[0].name: invalid name"},
        Refusal{R"({"groups": [{"name": "", "gid": 1}]})", "groups[0].name: must not be empty"},
        Refusal{R"({"groups": [{"gid": 1}]})", "groups[0].name: is missing"},
        Refusal{R"({"groups": [{"name": "a"}]})", "groups[0].gid: is missing"},
        Refusal{R"({"groups": [{"name": "a", "gid": 4294967295}]})", "groups[0].gid: must be"},
        Refusal{R"({"groups": [{"name": "a", "gid": "1"}]})", "groups[0].gid: must be a whole"},
        Refusal{R"({"groups": [{"name": "a", "gid": 1.5}]})", "groups[0].gid: must be a whole"},
        Refusal{R"({"groups": [{"name": "a", "gid": 1, "members": ["x", 3]}]})",
                "groups[0].members[1]: must be a string"},
        Refusal{R"({"users": [{"name": "a", "uid": -1}]})", "users[0].uid: must be between"},
        Refusal{R"({"users": [{"name": "a", "uid": 1, "enabled": "yes"}]})",
                "users[0].enabled: must be true or false"},
        Refusal{R"({"users": [{"name": "a", "uid": 1}, {"name": "A", "uid": 2}]})",
                "users[1].name: duplicate name"},
        Refusal{R"({"ldap": {"bound": 1}})", "ldap.bound: must be true or false"},
        Refusal{R"({"ldap": {"groups": [{"name": "x", "gid": 1}, {"name": "X", "gid": 2}]}})",
                "ldap.groups[1].name: duplicate name"},
        Refusal{R"({"domain": {"groups": [{"name": "staff", "gid": 1}]}})",
                "domain.groups[0].name: must be a full name"},
        Refusal{R"({"domain": {"users": [{"name": "D\\u", "uid": 1, "real_name": 5}]}})",
                "domain.users[0].real_name: must be a string"},
        Refusal{R"({"domain": {"admins": {"groups": "x"}}})", "domain.admins.groups: must be"},
        Refusal{R"({"failures": {"KOVAGroupGett": 768}})", "failures.KOVAGroupGett: not a library"},
        Refusal{R"({"failures": {"KOVAGroupGet": "768"}})", "failures.KOVAGroupGet: must be"},
        Refusal{R"({"failures": {"KOVAGroupGet": {"number": 768, "after": 1}}})",
                "failures.KOVAGroupGet.after: only for an enumeration with a callback"},
        Refusal{R"({"failures": {"KLIBUserInfoEnum": {"number": 768, "after": -1}}})",
                "failures.KLIBUserInfoEnum.after: must be"},
        Refusal{R"({"failures": {"KLIBUserInfoEnum": {"after": 1}}})",
                "failures.KLIBUserInfoEnum.number: is missing"},
        Refusal{R"({"failures": {"KLIBUserInfoEnum": {"number": 768, "later": 1}}})",
                "failures.KLIBUserInfoEnum.later: unknown key"},
        Refusal{R"({"config": {"maxgroups": true}})", "config.maxgroups: must be a string"},
        Refusal{R"({"events": [{"event": 1, "texts": ["a"]}]})",
                "events[0].texts: must be an array of 4 strings"},
        Refusal{R"({"reloads": [{"type": "8"}]})", "reloads[0].type: must be"}));

TEST(ImportExport, RoundTripIsStableAndKeepsEveryText) {
  TempStore store(R"json({
    "config": {"maxgroups": "5", "other": 12},
    "users": [{"name": "Ann", "uid": 1000, "description": "Ann A", "enabled": false},
              {"name": "zed", "uid": 4294967294}],
    "groups": [{"name": "users", "gid": 101, "members": ["Ann", "ann", "ghost"]},
               {"name": "Équipe", "gid": 1000, "description": "Team"}],
    "ldap": {"bound": true, "groups": [{"name": "lg", "gid": 5, "members": ["lu"]}],
             "users": [{"name": "lu", "uid": 6}]},
    "domain": {"joined": true, "trust_domains": true,
               "groups": [{"name": "CORP\\staff", "gid": 2000, "ou": "Staff",
                           "email": "s@corp", "members": ["CORP\\erin"]}],
               "users": [{"name": "CORP\\erin", "uid": 3000}],
               "admins": {"groups": ["CORP\\staff"], "users": ["CORP\\erin", "x"]}},
    "failures": {"KOVALDAPIsBinded": 768, "KLIBUserInfoEnum": {"number": 256, "after": 2}},
    "events": [{"event": 7, "texts": ["a", "b", "c", "d"]},
               {"facility": 3, "level": 4, "event": 8, "texts": ["", "", "", ""]}],
    "reloads": [{"type": 8}, {"type": 3}]
  })json");
  Json::Value first = store.Export();
  EXPECT_EQ(first["config"]["other"], "12");
  EXPECT_EQ(first["users"][1]["description"], "");
  EXPECT_EQ(first["users"][1]["enabled"], true);
  EXPECT_EQ(first["groups"][0]["members"], ParseJson(R"(["Ann", "ann", "ghost"])"));
  const Json::Value& dg = first["domain"]["groups"][0];
  EXPECT_EQ(dg["domain"], "CORP");  // from the full name
  EXPECT_EQ(dg["description"], "");
  EXPECT_EQ(dg["managedby"], "");
  EXPECT_EQ(first["domain"]["users"][0]["real_name"], "");
  EXPECT_EQ(first["domain"]["building"], false);
  EXPECT_EQ(first["events"][1]["facility"], 3);
  EXPECT_FALSE(first["events"][0].isMember("facility"));
  EXPECT_EQ(first["reloads"][1]["type"], 3);
  EXPECT_EQ(first["failures"],
            ParseJson(R"({"KLIBUserInfoEnum": {"after": 2, "number": 256}, "KOVALDAPIsBinded": 768})"));

  CliResult text1 = RunCli({"--store", store.store_path(), "--root", store.root(), "export"});
  store.Import(text1.out);
  CliResult text2 = RunCli({"--store", store.store_path(), "--root", store.root(), "export"});
  EXPECT_EQ(text2.out, text1.out);
}

TEST(ImportExport, InitMakesTheBuiltInContent) {
  TempStore made;  // init only
  TempDir dir;
  CliResult r = RunCli({"--store", dir.Join("s.db"), "import", "-"}, kInitFixture);
  ASSERT_EQ(r.status, 0) << r.err;
  CliResult exported = RunCli({"--store", dir.Join("s.db"), "export"});
  EXPECT_EQ(ParseJson(exported.out), made.Export());
  Json::Value content = made.Export();
  EXPECT_EQ(content["groups"].size(), 3u);
  EXPECT_EQ(content["groups"][0]["members"][0], "admin");
  EXPECT_EQ(content["users"][1]["name"], "guest");
  EXPECT_EQ(content["users"][1]["enabled"], false);
}

TEST(ImportExport, ImportCreatesAMissingStoreWithOwnerOnlyMode) {
  TempDir dir;
  std::string path = dir.Join("new.db");
  CliResult r = RunCli({"--store", path, "import", "-"}, R"({"groups": [{"name": "g", "gid": 3}]})");
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A refused import does not create one.
  r = RunCli({"--store", dir.Join("other.db"), "import", "-"}, "[");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(stat(dir.Join("other.db").c_str(), &st), 0);
  r = RunCli({"--store", dir.Join("other.db"), "export"});
  EXPECT_EQ(r.status, 1);
}

TEST(ImportExport, UsageErrorsExitTwo) {
  TempDir dir;
  const std::vector<std::vector<std::string>> cases = {
      {}, {"init"}, {"--store", dir.Join("s.db")}, {"--store", dir.Join("s.db"), "frob"},
      {"--store", dir.Join("s.db"), "import"}, {"--store", dir.Join("s.db"), "export", "x"},
      {"--store"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    CliResult r = RunCli(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("usage"), std::string::npos);
  }
}

// Readers in this process see the old or the new member list, never a mix
// and never a missing group, while another process imports again and again.
TEST(ImportExport, ReadersNeverSeeAHalfImport) {
  const std::string a = R"({"groups": [{"name": "alpha", "gid": 1, "members": ["x", "y"]}]})";
  const std::string b =
      R"({"groups": [{"name": "alpha", "gid": 1, "members": ["p", "q", "r"]},
                     {"name": "beta", "gid": 2}]})";
  TempStore store(a);
  store.UseInProcess();
  std::atomic<bool> done{false};
  std::atomic<int> bad{0}, reads{0};
  std::thread reader([&] {
    while (!done) {
      GroupRecord* rec = nullptr;
      if (KOVAGroupGet("alpha", &rec) != 0) {
        ++bad;
        continue;
      }
      int n = 0;
      while (rec->members[n]) ++n;
      std::string first = rec->members[0] ? rec->members[0] : "";
      if (!((n == 2 && first == "x") || (n == 3 && first == "p"))) ++bad;
      KOVAGroupFree(rec);
      ++reads;
    }
  });
  for (int i = 0; i < 10; ++i) store.Import(i % 2 ? a : b);
  done = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GT(reads.load(), 0);
}

}  // namespace
}  // namespace kova::test
