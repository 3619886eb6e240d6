// The NSS group file written by the built host over HTTP: written at start,
// changed before each write's answer, a failed export that leaves the answer
// alone and is retried, and two hosts changing groups at once while a reader
// never sees a partial file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Host.h"
#include "NssFiles.h"
#include "OwnGroups.h"
#include "TempStore.h"

namespace kova::test {
namespace {

using workload::kGroupApi;
using workload::kMemberApi;
using workload::Send;

constexpr const char* kMachineGroups = "root:x:0:\nusers:x:100:\ncloudsdk:x:1000:\n";

// A store exporting to DIR/out/group, the machine's group file DIR/machine-group.
class NssHost : public ::testing::Test {
 protected:
  NssHost() : folder_(dir_.Join("out")) {
    mkdir(folder_.c_str(), 0755);
    WriteText(dir_.Join("machine-group"), kMachineGroups);
  }

  std::string GroupFile() const { return folder_ + "/group"; }

  std::unique_ptr<TempStore> Store(int users, const std::string& maxgroups = "128") {
    Json::Value f = ParseJson(kInitFixture);
    f["config"]["nss.group_file"] = GroupFile();
    f["config"]["nss.system_group_file"] = dir_.Join("machine-group");
    f["config"]["maxgroups"] = maxgroups;
    for (int i = 0; i < users; ++i) {
      Json::Value u(Json::objectValue);
      u["name"] = "u" + std::to_string(i);
      u["uid"] = 3000 + i;
      f["users"].append(u);
    }
    f["groups"].append(ParseJson(R"({"name": "staff", "gid": 1001, "members": ["u0"]})"));
    return std::make_unique<TempStore>(f.toStyledString());
  }

  std::vector<GroupEntry> Expected(const TempStore& store) const {
    return ExpectedGroups(store.Export(), 1000, 59999, {"root", "users", "cloudsdk"}, {0, 100, 1000});
  }

  static Json::Value Named(const std::string& name) {
    Json::Value p(Json::objectValue);
    p["name"] = name;
    return p;
  }

  TempDir dir_;
  std::string folder_;
};

TEST_F(NssHost, EveryAnsweredWriteIsInTheFile) {
  auto store = Store(2);
  Host host(*store);
  EXPECT_EQ(ReadGroupFile(GroupFile()), (std::vector<GroupEntry>{{"staff", 1001, {"u0"}}}));

  Json::Value created = host.Call(kGroupApi, "create", Named("eng"));
  ASSERT_TRUE(Succeeded(created));
  // The machine's gid 1000 is skipped.
  EXPECT_EQ(created["data"]["gid"].asUInt(), 1002u);
  EXPECT_EQ(ReadGroupFile(GroupFile()), Expected(*store));

  Json::Value add = ParseJson(R"({"group": "eng", "name": ["u1", "u0"]})");
  ASSERT_TRUE(Succeeded(host.Call(kMemberApi, "add", add)));
  ASSERT_TRUE(Succeeded(host.Call(kGroupApi, "set", ParseJson(R"({"name": "staff", "new_name": "office"})"))));
  EXPECT_EQ(ReadGroupFile(GroupFile()),
            (std::vector<GroupEntry>{{"office", 1001, {"u0"}}, {"eng", 1002, {"u0", "u1"}}}));
  ASSERT_TRUE(Succeeded(host.Call(kGroupApi, "delete", Named("office"))));
  EXPECT_EQ(ReadGroupFile(GroupFile()), (std::vector<GroupEntry>{{"eng", 1002, {"u0", "u1"}}}));
}

TEST_F(NssHost, FailedExportKeepsTheAnswerAndIsRetried) {
  auto store = Store(1);
  Host host(*store);
  // A plain file where the folder was: nothing can be written there, even by root.
  const std::string saved = dir_.Join("out.saved");
  ASSERT_EQ(rename(folder_.c_str(), saved.c_str()), 0);
  WriteText(folder_, "not a folder\n");

  Json::Value created = host.Call(kGroupApi, "create", Named("eng"));
  ASSERT_TRUE(Succeeded(created)) << created.toStyledString();
  EXPECT_EQ(created["data"]["name"].asString(), "eng");
  EXPECT_EQ(created["data"]["gid"].asUInt(), 1002u);
  CliResult status = RunCli({"--store", store->store_path(), "--root", store->root(), "nss", "status"});
  ASSERT_EQ(status.status, 0) << status.err;
  Json::Value report = ParseJson(status.out);
  EXPECT_FALSE(report["ok"].asBool());
  EXPECT_NE(report["error"].asString().find(folder_), std::string::npos) << status.out;

  ASSERT_EQ(unlink(folder_.c_str()), 0);
  ASSERT_EQ(rename(saved.c_str(), folder_.c_str()), 0);
  ASSERT_TRUE(Succeeded(host.Call(kGroupApi, "create", Named("ops"))));
  EXPECT_EQ(ReadGroupFile(GroupFile()), Expected(*store));
  EXPECT_EQ(ReadGroupFile(GroupFile()).size(), 3u);
  status = RunCli({"--store", store->store_path(), "--root", store->root(), "nss", "status"});
  EXPECT_TRUE(ParseJson(status.out)["ok"].asBool()) << status.out;
}

// Each line "name:x:gid:members" and the file ends with its last line.
bool WholeFile(const std::string& text, std::string* why) {
  if (text.empty()) {
    *why = "empty file";
    return false;
  }
  if (text.back() != '\n') {
    *why = "no line end at the end";
    return false;
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    start = end + 1;
    size_t a = line.find(':'), b = line.find(':', a + 1), c = line.find(':', b + 1);
    bool ok = a != std::string::npos && a > 0 && b == a + 2 && line.substr(a, 3) == ":x:" &&
              c != std::string::npos && c > b + 1 && line.find(':', c + 1) == std::string::npos;
    for (size_t i = b + 1; ok && i < c; ++i) ok = line[i] >= '0' && line[i] <= '9';
    if (!ok) {
      *why = "broken line: " + line;
      return false;
    }
  }
  return true;
}

TEST_F(NssHost, TwoHostsChangingAtOnceNeverShowAPartialFile) {
  constexpr int kHosts = 2;
  constexpr int kChangesPerHost = 500;
  auto store = Store(4, "1000");
  Host first(*store);
  Host second(*store);
  Host* hosts[kHosts] = {&first, &second};

  std::atomic<bool> done{false};
  std::atomic<long> reads{0};
  std::string fault;
  std::thread reader([&] {
    while (!done.load() && fault.empty()) {
      std::string why;
      if (!WholeFile(ReadWhole(GroupFile()), &why)) fault = why;
      ++reads;
    }
  });

  std::atomic<long> failed{0};
  std::vector<std::thread> writers;
  for (int h = 0; h < kHosts; ++h) {
    writers.emplace_back([&, h] {
      const std::string prefix = "h" + std::to_string(h) + "g";
      for (int i = 0; i < kChangesPerHost; ++i) {
        // create, add a member, create, delete the one before: the set keeps moving.
        const std::string name = prefix + std::to_string(i / 2);
        Json::Value p(Json::objectValue);
        workload::Sent s;
        switch (i % 4) {
          case 0:
          case 2:
            p["name"] = name;
            s = Send(*hosts[h], kGroupApi, "create", p);
            break;
          case 1:
            p["group"] = name;
            p["name"] = "u" + std::to_string(i % 4);
            s = Send(*hosts[h], kMemberApi, "add", p);
            break;
          default:
            p["name"] = prefix + std::to_string(i / 2 - 1);
            s = Send(*hosts[h], kGroupApi, "delete", p);
        }
        if (!s.ok()) ++failed;
      }
    });
  }
  for (std::thread& t : writers) t.join();
  done.store(true);
  reader.join();

  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(fault, "");
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(ReadGroupFile(GroupFile()), Expected(*store));
  std::cout << "[ reads    ] " << reads.load() << " whole reads during " << kHosts * kChangesPerHost
            << " changes\n";
}

}  // namespace
}  // namespace kova::test
