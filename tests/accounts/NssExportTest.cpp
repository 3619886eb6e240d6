// The export of local groups (and users) for NSS, in process over a real
// store in a temp folder: the files parse back through fgetgrent/fgetpwent,
// the selection and clash rules, bad settings, the reload that triggers it,
// and the next-gid rule that keeps new groups off the machine's gids.
#include <grp.h>
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include <string>
#include <vector>

#include "NssFiles.h"
#include "TempStore.h"
#include "kova/account.h"
#include "kova/accounts/Nss.h"
#include "kova/klib_error.h"
#include "kova/service.h"

namespace kova::test {
namespace {

using accounts::ExportNss;
using accounts::NssLeftOut;
using accounts::NssReport;
using accounts::NssStatusJson;

constexpr const char* kMachineGroups =
    "root:x:0:\n"
    "# a comment\n"
    "users:x:100:\n"
    "cloudsdk:x:1000:\n"
    "devs:x:1500:ann\n"
    "+nisgroup\n";

// A store whose export goes to DIR/out/group, with DIR/machine-group as the
// machine's group file. `extra` adds to the fixture (its "config" merges).
class NssTest : public ::testing::Test {
 protected:
  NssTest() : folder_(dir_.Join("out")) {
    mkdir(folder_.c_str(), 0755);
    WriteText(MachineGroupFile(), kMachineGroups);
    WriteText(MachinePasswdFile(), "root:x:0:0::/root:/bin/sh\ncloudsdk:x:1000:1000::/:/bin/sh\n");
  }

  std::string GroupFile() const { return folder_ + "/group"; }
  std::string PasswdFile() const { return folder_ + "/passwd"; }
  std::string MachineGroupFile() const { return dir_.Join("machine-group"); }
  std::string MachinePasswdFile() const { return dir_.Join("machine-passwd"); }

  // Imports `fixture` (import JSON) with the export configured.
  void Use(const std::string& fixture_json) {
    Json::Value f = ParseJson(fixture_json);
    Json::Value& config = f["config"];
    const std::pair<const char*, std::string> defaults[] = {
        {"nss.group_file", GroupFile()},
        {"nss.system_group_file", MachineGroupFile()},
        {"nss.passwd_file", PasswdFile()},
        {"nss.system_passwd_file", MachinePasswdFile()}};
    for (const auto& [key, value] : defaults)
      if (!config.isMember(key)) config[key] = value;
    store_.Import(f.toStyledString());
    store_.UseInProcess();
  }

  // Exports; 0 or the library error number.
  int Export(NssReport* report = nullptr, std::string* error = nullptr) {
    return ExportNss(report, error);
  }

  TempDir dir_;
  TempStore store_;
  std::string folder_;
};

// Every exported group parses back with its name, gid and members.
struct FormatCase {
  std::string name;
  std::string groups;  // import JSON array
  std::vector<GroupEntry> expected;
};

class NssFormat : public NssTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(NssFormat, EveryGroupParsesBack) {
  Use(R"({"users": [{"name": "admin", "uid": 0}], "groups": )" + GetParam().groups + "}");
  ASSERT_EQ(Export(), 0);
  EXPECT_EQ(ReadGroupFile(GroupFile()), GetParam().expected);
  struct stat st;
  ASSERT_EQ(stat(GroupFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

std::vector<std::string> ManyNames(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back("member" + std::to_string(i));
  return out;
}

std::string AsJsonArray(const std::vector<std::string>& names) {
  Json::Value a(Json::arrayValue);
  for (const std::string& n : names) a.append(n);
  return a.toStyledString();
}

INSTANTIATE_TEST_SUITE_P(
    Groups, NssFormat,
    ::testing::Values(
        FormatCase{"Plain",
                   R"([{"name": "staff", "gid": 1001, "members": ["ann", "bob"]},
                       {"name": "eng", "gid": 1002}])",
                   {{"staff", 1001, {"ann", "bob"}}, {"eng", 1002, {}}}},
        FormatCase{"SortedByGid",
                   R"([{"name": "b", "gid": 3000}, {"name": "a", "gid": 2000}])",
                   {{"a", 2000, {}}, {"b", 3000, {}}}},
        FormatCase{"MembersDeduplicatedWithoutCaseFirstKept",
                   R"([{"name": "staff", "gid": 1001,
                        "members": ["Ann", "bob", "ANN", "École", "école", "BOB"]}])",
                   {{"staff", 1001, {"Ann", "bob", "École"}}}},
        FormatCase{"UnicodeAndSpaces",
                   R"([{"name": "Straße team", "gid": 1001, "members": ["jürgen", "李"]}])",
                   {{"Straße team", 1001, {"jürgen", "李"}}}},
        FormatCase{"ManyMembers",
                   R"([{"name": "big", "gid": 1001, "members": )" + AsJsonArray(ManyNames(2000)) +
                       "}]",
                   {{"big", 1001, ManyNames(2000)}}},
        FormatCase{"NoGroupInRange", R"([{"name": "administrators", "gid": 0}])", {}}),
    [](const auto& info) { return info.param.name; });

// Which groups are left out, and the reason each is reported with.
struct RuleCase {
  std::string name;
  std::string fixture;  // import JSON
  std::vector<std::string> written;
  std::vector<std::pair<std::string, std::string>> left_out;  // name, part of the reason
};

class NssRules : public NssTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(NssRules, LeavesOutWhatTheMachineWouldHideOrTheFormatCannotHold) {
  Use(GetParam().fixture);
  NssReport report;
  ASSERT_EQ(Export(&report), 0);
  std::vector<std::string> written;
  for (const GroupEntry& e : ReadGroupFile(GroupFile())) written.push_back(e.name);
  EXPECT_EQ(written, GetParam().written);
  ASSERT_EQ(report.left_out.size(), GetParam().left_out.size());
  for (size_t i = 0; i < report.left_out.size(); ++i) {
    EXPECT_EQ(report.left_out[i].name, GetParam().left_out[i].first);
    EXPECT_NE(report.left_out[i].reason.find(GetParam().left_out[i].second), std::string::npos)
        << report.left_out[i].reason;
  }
  EXPECT_EQ(report.groups, written.size());
}

INSTANTIATE_TEST_SUITE_P(
    Rules, NssRules,
    ::testing::Values(
        RuleCase{"BuiltInsOutOfRange",
                 R"({"groups": [{"name": "administrators", "gid": 0}, {"name": "everyone", "gid": 100},
                                {"name": "users", "gid": 101}, {"name": "staff", "gid": 1001}]})",
                 {"staff"},
                 {}},
        RuleCase{"ConfiguredRange",
                 R"({"config": {"nss.gid_min": "2000", "nss.gid_max": "2999"},
                     "groups": [{"name": "a", "gid": 1999}, {"name": "b", "gid": 2000},
                                {"name": "c", "gid": 2999}, {"name": "d", "gid": 3000}]})",
                 {"b", "c"},
                 {}},
        RuleCase{"GidHeldByTheMachine",
                 R"({"groups": [{"name": "eng", "gid": 1000}, {"name": "ops", "gid": 1001}]})",
                 {"ops"},
                 {{"eng", "the gid is \"cloudsdk\""}}},
        RuleCase{"NameHeldByTheMachine",
                 R"({"groups": [{"name": "devs", "gid": 2000}, {"name": "Devs2", "gid": 2001}]})",
                 {"Devs2"},
                 {{"devs", "the name is in"}}},
        RuleCase{"NameOtherCaseIsNoClash",
                 R"({"groups": [{"name": "DEVS", "gid": 2000}]})",
                 {"DEVS"},
                 {}},
        RuleCase{"MemberWithAColon",
                 R"({"groups": [{"name": "a", "gid": 2000, "members": ["ann", "b:c"]},
                                {"name": "b", "gid": 2001, "members": ["ann"]}]})",
                 {"b"},
                 {{"a", "member \"b:c\" holds a colon"}}},
        RuleCase{"MemberWithACommaOrALineBreak",
                 R"({"groups": [{"name": "a", "gid": 2000, "members": ["x,y"]},
                                {"name": "b", "gid": 2001, "members": ["x\ny"]}]})",
                 {},
                 {{"a", "holds a comma"}, {"b", "member \"x\\ny\" holds a line break"}}}),
    [](const auto& info) { return info.param.name; });

// A configuration the export cannot use fails it, names the key, is
// recorded, and leaves the last file as it was.
struct SettingCase {
  std::string name;
  std::string key;
  std::string value;
};

class NssSettings : public NssTest, public ::testing::WithParamInterface<SettingCase> {};

TEST_P(NssSettings, BadValueFailsTheExportAndKeepsTheFile) {
  Use(R"({"groups": [{"name": "staff", "gid": 1001}]})");
  ASSERT_EQ(Export(), 0);
  const std::string before = ReadWhole(GroupFile());
  Json::Value fixture = ParseJson(R"({"groups": [{"name": "other", "gid": 1002}]})");
  fixture["config"]["nss.users"] = "true";
  fixture["config"][GetParam().key] = GetParam().value;
  Use(fixture.toStyledString());
  std::string error;
  EXPECT_EQ(Export(nullptr, &error), KLIB_ERR_PARAM);
  EXPECT_NE(error.find(GetParam().key), std::string::npos) << error;
  EXPECT_EQ(ReadWhole(GroupFile()), before);
  std::string status;
  ASSERT_EQ(NssStatusJson(&status, &error), 0);
  Json::Value s = ParseJson(status);
  EXPECT_FALSE(s["ok"].asBool());
  EXPECT_NE(s["error"].asString().find(GetParam().key), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, NssSettings,
    ::testing::Values(SettingCase{"RelativeFile", "nss.group_file", "out/group"},
                      SettingCase{"NotANumber", "nss.gid_min", "ten"},
                      SettingCase{"NegativeNumber", "nss.gid_max", "-1"},
                      SettingCase{"TooBig", "nss.uid_max", "4294967295"},
                      SettingCase{"ReversedRange", "nss.gid_min", "70000"},
                      SettingCase{"NotAFlag", "nss.users", "yes please"},
                      SettingCase{"ColonInShell", "nss.shell", "/bin/s:h"},
                      SettingCase{"RelativeMachineFile", "nss.system_group_file", "etc/group"}),
    [](const auto& info) { return info.param.name; });

TEST_F(NssTest, NeverWritesOverTheMachinesOwnFile) {
  const std::string machine = ReadWhole(MachineGroupFile());
  Json::Value f = ParseJson(R"({"groups": [{"name": "staff", "gid": 1001}]})");
  f["config"]["nss.group_file"] = MachineGroupFile();
  Use(f.toStyledString());
  std::string error;
  EXPECT_EQ(Export(nullptr, &error), KLIB_ERR_PARAM);
  EXPECT_NE(error.find("the machine's own group file"), std::string::npos) << error;
  EXPECT_EQ(ReadWhole(MachineGroupFile()), machine);
}

TEST_F(NssTest, OffWritesNothing) {
  Json::Value f = ParseJson(R"({"groups": [{"name": "staff", "gid": 1001}]})");
  f["config"]["nss.group_file"] = "";
  Use(f.toStyledString());
  NssReport report;
  EXPECT_EQ(Export(&report), 0);
  EXPECT_FALSE(report.on);
  EXPECT_EQ(KOVAServiceTypeReload(8), 0);
  struct stat st;
  EXPECT_NE(stat(GroupFile().c_str(), &st), 0);
  std::string status, error;
  ASSERT_EQ(NssStatusJson(&status, &error), 0);
  EXPECT_FALSE(ParseJson(status)["exported"].asBool());
}

TEST_F(NssTest, FailedWriteLeavesNoTemporary) {
  Json::Value f = ParseJson(R"({"groups": [{"name": "staff", "gid": 1001}]})");
  f["config"]["nss.group_file"] = folder_ + "/missing/group";
  Use(f.toStyledString());
  std::string error;
  EXPECT_EQ(Export(nullptr, &error), KLIB_ERR_STORE);
  EXPECT_NE(error.find("missing"), std::string::npos) << error;

  // A folder in the way of the rename: the temporary is written, then removed.
  Use(R"({"groups": [{"name": "staff", "gid": 1001}]})");
  ASSERT_EQ(mkdir(GroupFile().c_str(), 0755), 0);
  WriteText(GroupFile() + "/keep", "x\n");
  EXPECT_EQ(Export(nullptr, &error), KLIB_ERR_STORE);
  EXPECT_NE(error.find("rename"), std::string::npos) << error;
  std::vector<std::string> names;
  DIR* dir = opendir(folder_.c_str());
  ASSERT_NE(dir, nullptr);
  while (struct dirent* e = readdir(dir))
    if (e->d_name[0] != '.' || std::string(e->d_name).size() > 2) names.push_back(e->d_name);
  closedir(dir);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"group", "group.lock"}));
}

// Only the reload of the local groups exports.
TEST_F(NssTest, TheGroupReloadExports) {
  Use(R"({"groups": [{"name": "staff", "gid": 1001}]})");
  EXPECT_EQ(KOVAServiceTypeReload(4), 0);
  struct stat st;
  EXPECT_NE(stat(GroupFile().c_str(), &st), 0);
  EXPECT_EQ(KOVAServiceTypeReload(8), 0);
  EXPECT_EQ(ReadGroupFile(GroupFile()), (std::vector<GroupEntry>{{"staff", 1001, {}}}));
}

TEST_F(NssTest, UsersOnlyWhenAskedFor) {
  const std::string users =
      R"("users": [{"name": "admin", "uid": 0}, {"name": "ann", "uid": 1001},
                   {"name": "bob", "uid": 1000}, {"name": "root", "uid": 2000},
                   {"name": "..", "uid": 2001}, {"name": "a/b", "uid": 2002},
                   {"name": "cy", "uid": 2003, "enabled": false}, {"name": "guest", "uid": 65534}])";
  Use("{" + users + "}");
  NssReport report;
  ASSERT_EQ(Export(&report), 0);
  EXPECT_FALSE(report.users);
  struct stat st;
  EXPECT_NE(stat(PasswdFile().c_str(), &st), 0);

  Use(R"({"config": {"nss.users": "true", "nss.home": "/srv/home/"}, )" + users + "}");
  ASSERT_EQ(Export(&report), 0);
  EXPECT_EQ(ReadPasswdFile(PasswdFile()),
            (std::vector<PasswdEntry>{{"ann", 1001, 100, "/srv/home/ann", "/usr/sbin/nologin"},
                                      {"cy", 2003, 100, "/srv/home/cy", "/usr/sbin/nologin"}}));
  std::vector<std::string> left;
  for (const NssLeftOut& l : report.left_out) left.push_back(l.kind + " " + l.name);
  EXPECT_EQ(left, (std::vector<std::string>{"user bob", "user root", "user ..", "user a/b"}));
  EXPECT_EQ(report.users_out_of_range, 2u);
}

// While the export is on, a new group's number skips the machine's gids.
TEST_F(NssTest, NextGidSkipsTheMachinesGids) {
  WriteText(MachineGroupFile(), "cloudsdk:x:1000:\na:x:1001:\nb:x:1003:\n");
  auto create = [](const char* name) {
    GroupRecord* rec = nullptr;
    const char* none[] = {nullptr};
    EXPECT_EQ(KOVAGroupAlloc(&rec, name, KOVA_GID_ANY, none), 0);
    EXPECT_EQ(KOVALocalAccountGroupSet(nullptr, rec), 0) << std::hex << KLIBCErrGet();
    uint32_t gid = rec->gid;
    KOVAGroupFree(rec);
    return gid;
  };
  Use(R"({"groups": [{"name": "administrators", "gid": 0}]})");
  EXPECT_EQ(create("first"), 1002u);
  EXPECT_EQ(create("second"), 1004u);
  Json::Value f = ParseJson(R"({"groups": [{"name": "administrators", "gid": 0}]})");
  f["config"]["nss.group_file"] = "";
  Use(f.toStyledString());
  EXPECT_EQ(create("third"), 1000u);
}

}  // namespace
}  // namespace kova::test
