// Named tokens: SIGHUP rereads the token file, a bad file keeps the tokens in
// force, and each event records the name of the token its request came with.
#include <gtest/gtest.h>
#include <json/writer.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "Host.h"
#include "TempStore.h"

namespace kova::test {
namespace {

const std::string kOpsToken(64, 'c');

void WriteTokenFile(const std::string& path, const std::string& text) {
  { std::ofstream(path, std::ios::trunc) << text; }
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
}

int CreateStatus(Host& host, const std::string& token, const std::string& group) {
  Json::StreamWriterBuilder writer;
  Json::Value params(Json::objectValue);
  params["name"] = group;
  return host.Raw("POST", "/api/KOVA.Core.Group/1/create", Json::writeString(writer, params), token)
      .status;
}

// The status of a request that changes nothing.
int ReadStatus(Host& host, const std::string& token) {
  return host.Raw("POST", "/api/KOVA.Core.Group.ValidLocalAdmin/1/list", "", token).status;
}

// True once `done()` holds, asking for 10 s at most.
template <typename Done>
bool Eventually(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(TokenReload, SighupRereadsTheFileAndEventsNameTheCaller) {
  TempStore store;
  Host host(store);
  ASSERT_GT(host.pid(), 0);
  EXPECT_EQ(ReadStatus(host, kOpsToken), 401);

  WriteTokenFile(host.token_file(),
                 "# two holders\nadmin " + host.token() + "\nops " + kOpsToken + "\n");
  ASSERT_EQ(kill(host.pid(), SIGHUP), 0);
  ASSERT_TRUE(Eventually([&] { return ReadStatus(host, kOpsToken) == 200; }));
  EXPECT_EQ(CreateStatus(host, kOpsToken, "by-ops"), 200);
  EXPECT_EQ(CreateStatus(host, host.token(), "by-admin"), 200);

  // A broken file is not taken: both tokens keep working, and the host says why.
  WriteTokenFile(host.token_file(), "ops " + kOpsToken + " extra\n");
  ASSERT_EQ(kill(host.pid(), SIGHUP), 0);
  ASSERT_TRUE(Eventually(
      [&] { return host.ErrorOutput().find("token file not reloaded") != std::string::npos; }));
  EXPECT_EQ(host.ErrorOutput().find(kOpsToken), std::string::npos);  // never the token
  EXPECT_EQ(CreateStatus(host, kOpsToken, "ops-after-bad-file"), 200);
  EXPECT_EQ(CreateStatus(host, host.token(), "admin-after-bad-file"), 200);

  // A token taken out of the file stops working.
  WriteTokenFile(host.token_file(), host.token() + "\n");
  ASSERT_EQ(kill(host.pid(), SIGHUP), 0);
  ASSERT_TRUE(Eventually([&] { return ReadStatus(host, kOpsToken) == 401; }));
  EXPECT_EQ(CreateStatus(host, kOpsToken, "late"), 401);

  const Json::Value events = store.Export()["events"];
  ASSERT_EQ(events.size(), 4u);
  const std::pair<const char*, const char*> expected[] = {
      {"by-ops", "ops"}, {"by-admin", "admin"}, {"ops-after-bad-file", "ops"},
      {"admin-after-bad-file", "admin"}};
  for (Json::ArrayIndex i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i]["texts"][0], expected[i].first);
    EXPECT_EQ(events[i]["caller"], expected[i].second);
    EXPECT_TRUE(events[i]["time"].isString());
  }
}

}  // namespace
}  // namespace kova::test
