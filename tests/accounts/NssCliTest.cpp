// `kova-accounts nss export` and `nss status`: what they print and their
// exit statuses, over a real store in a temp folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "NssFiles.h"
#include "TempStore.h"

namespace kova::test {
namespace {

class NssCli : public ::testing::Test {
 protected:
  NssCli() {
    mkdir(dir_.Join("out").c_str(), 0755);
    WriteText(dir_.Join("machine-group"), "root:x:0:\ncloudsdk:x:1000:\n");
  }

  // The init content, `groups` (JSON array) added, exporting when `on`.
  void Use(bool on, const std::string& groups) {
    Json::Value f = ParseJson(kInitFixture);
    if (on) f["config"]["nss.group_file"] = dir_.Join("out/group");
    f["config"]["nss.system_group_file"] = dir_.Join("machine-group");
    for (const Json::Value& g : ParseJson(groups)) f["groups"].append(g);
    store_.Import(f.toStyledString());
  }

  CliResult Nss(const std::vector<std::string>& words) {
    std::vector<std::string> args{"--store", store_.store_path(), "--root", store_.root(), "nss"};
    args.insert(args.end(), words.begin(), words.end());
    return RunCli(args);
  }

  TempDir dir_;
  TempStore store_;
};

TEST_F(NssCli, ExportPrintsWhatItLeftOut) {
  Use(true, R"([{"name": "eng", "gid": 1000}, {"name": "ops", "gid": 1001, "members": ["a\nb"]},
                {"name": "qa", "gid": 1002, "members": ["ann"]}])");
  CliResult r = Nss({"export"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "left out group \"eng\" (gid 1000): the gid is \"cloudsdk\" in " +
                dir_.Join("machine-group") +
                "\n"
                "left out group \"ops\" (gid 1001): member \"a\\nb\" holds a line break\n"
                "wrote 1 groups with 1 members to " + dir_.Join("out/group") + "\n");
  EXPECT_EQ(ReadGroupFile(dir_.Join("out/group")), (std::vector<GroupEntry>{{"qa", 1002, {"ann"}}}));

  Json::Value status = ParseJson(Nss({"status"}).out);
  EXPECT_TRUE(status["ok"].asBool());
  EXPECT_EQ(status["groups"].asInt(), 1);
  EXPECT_EQ(status["members"].asInt(), 1);
  EXPECT_EQ(status["groups_out_of_range"].asInt(), 3);
  ASSERT_EQ(status["left_out"].size(), 2u);
  EXPECT_EQ(status["left_out"][0]["name"].asString(), "eng");
  EXPECT_EQ(status["left_out"][0]["id"].asInt(), 1000);
  EXPECT_EQ(status["time"].asString().size(), std::string("2026-12-24T00:00:00.000Z").size());
}

TEST_F(NssCli, RefusalsAndTheirStatuses) {
  struct Case {
    std::string name;
    bool on;
    std::vector<std::string> words;
    int status;
    std::string err;  // part of standard error
  } cases[] = {
      {"Off", false, {"export"}, 2, "nss.group_file is empty: the export is off"},
      {"NoVerb", true, {}, 2, "nss needs export or status"},
      {"UnknownVerb", true, {"import"}, 2, "nss needs export or status"},
      {"TwoVerbs", true, {"export", "status"}, 2, "nss needs export or status"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Use(c.on, "[]");
    CliResult r = Nss(c.words);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  CliResult missing = RunCli({"--store", dir_.Join("none.db"), "nss", "status"});
  EXPECT_EQ(missing.status, 1);
  struct stat st;
  EXPECT_NE(stat(dir_.Join("none.db").c_str(), &st), 0);
}

TEST_F(NssCli, StatusBeforeAnyExport) {
  Use(true, "[]");
  CliResult r = Nss({"status"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(ParseJson(r.out)["exported"].asBool());
}

}  // namespace
}  // namespace kova::test
