// The host's start: --create-store makes a missing store (a missing store
// without it: tests/regress/MistypedStoreServesAnEmptyStoreTest.cpp); one
// line when it serves and one when it stops; --access-log writes one line
// per request, never the token.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Host.h"
#include "Process.h"
#include "TempStore.h"

namespace kova::test {
namespace {


TEST(HostStart, CreateStoreMakesOneWithTheBuiltInContent) {
  TempStore base;
  const std::string fresh = base.dir().Join("fresh.db");
  {
    Host host(base, {"--store", fresh, "--create-store"});
    const Json::Value admins = host.Call("KOVA.Core.Group.ValidLocalAdmin", "list");
    EXPECT_EQ(admins["data"]["users"][0]["name"], "admin");
  }
  struct stat st;
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A second start finds it and keeps it.
  Host again(base, {"--store", fresh, "--create-store"});
  EXPECT_TRUE(Succeeded(again.Call("KOVA.Core.Group", "create", ParseJson(R"({"name": "g"})"))));
}

TEST(HostStart, OneLineWhenServingAndOneWhenStopped) {
  TempStore store;
  Host host(store);
  // The server answers from the moment it is bound; the line follows it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (host.ErrorOutput().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::vector<std::string> started = OutputLines(host.ErrorOutput());
  ASSERT_EQ(started.size(), 1u) << host.ErrorOutput();
  // "serving N methods on ...": the module's 15 and the host's own.
  const std::string head = "kova-webapi-host: serving ";
  const std::string tail = " methods on 127.0.0.1:" + std::to_string(host.port()) + " (store " +
                           store.store_path() + ", root " + store.root() + ", TLS off)";
  ASSERT_GT(started[0].size(), head.size() + tail.size());
  EXPECT_EQ(started[0].substr(0, head.size()), head);
  EXPECT_EQ(started[0].substr(started[0].size() - tail.size()), tail);
  EXPECT_GE(std::stoi(started[0].substr(head.size())), 15);
  EXPECT_EQ(host.Stop(), 0);
  const std::vector<std::string> all = OutputLines(host.ErrorOutput());
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1], "kova-webapi-host: stopped (Terminated)");
}

TEST(HostStart, AccessLogHasOneLinePerRequestAndNoSecret) {
  TempStore store;
  Host host(store, {"--access-log"});
  EXPECT_EQ(host.Raw("GET", "/healthz", "", "").status, 200);
  EXPECT_EQ(host.Raw("POST", "/api/KOVA.Core.Group.ValidLocalAdmin/1/list", "{}", host.token())
                .status,
            200);
  EXPECT_EQ(host.Raw("POST", "/api/KOVA.Core.Group/1/list", "{}", std::string(64, 'f')).status,
            401);
  EXPECT_EQ(host.Raw("GET", "/no%01where", "", "").status, 404);
  EXPECT_EQ(host.Stop(), 0);
  const std::string text = host.ErrorOutput();
  EXPECT_EQ(text.find(host.token()), std::string::npos);
  EXPECT_EQ(text.find(std::string(64, 'f')), std::string::npos);
  std::vector<std::string> access;
  for (const std::string& line : OutputLines(text))
    if (line.rfind("kova-webapi-host:", 0) != 0) access.push_back(line);
  // Besides these, the fixture's own /healthz probes; a line is written once
  // its answer is sent, so lines of requests close together may swap.
  ASSERT_GE(access.size(), 4u) << text;
  for (const std::string& line : access) {
    SCOPED_TRACE(line);
    // TIME CLIENT METHOD PATH STATUS DURATION BYTES
    ASSERT_GT(line.size(), 25u);
    EXPECT_EQ(line[10], 'T');
    EXPECT_EQ(line[23], 'Z');
    EXPECT_EQ(line.compare(24, 11, " 127.0.0.1:"), 0);
    EXPECT_NE(line.find("ms "), std::string::npos);
    EXPECT_NE(line.back(), ' ');
  }
  for (const char* tail : {"POST /api/KOVA.Core.Group.ValidLocalAdmin/1/list 200 ",
                           "POST /api/KOVA.Core.Group/1/list 401 ", "GET /no\\x01where 404 "}) {
    int found = 0;
    for (const std::string& line : access) found += line.find(tail) != std::string::npos;
    EXPECT_EQ(found, 1) << tail << " in\n" << text;
  }
}

}  // namespace
}  // namespace kova::test
