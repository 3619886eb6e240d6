// Two removals of different valid administrators, queued behind the group
// lock, must not both pass: the count of valid administrators has to be read
// once the lock is held, or both see the count from before either removal
// and the system is left without a valid administrator.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "Host.h"
#include "TempStore.h"

namespace kova::test {
namespace {

constexpr const char* kFixture = R"json({
  "users": [{"name": "admin", "uid": 0, "enabled": false},
            {"name": "ann", "uid": 1001}, {"name": "dora", "uid": 1002}],
  "groups": [{"name": "administrators", "gid": 0, "members": ["admin", "ann", "dora"]}]
})json";

TEST(ConcurrentLastAdminRemoval, OnlyOneOfTwoQueuedRemovalsPasses) {
  TempStore store(kFixture);
  Host host(store, {"--lock-wait-ms", "5000"});
  const std::string dir = store.root() + "/tmp";
  ::mkdir(dir.c_str(), 0700);
  const int fd = ::open((dir + "/grouplock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);

  Json::Value answers[2];
  const char* names[2] = {"ann", "dora"};
  std::thread threads[2];
  for (int i = 0; i < 2; ++i) {
    threads[i] = std::thread([&, i] {
      Json::Value params(Json::objectValue);
      params["group"] = "administrators";
      params["name"] = names[i];
      answers[i] = host.Call("KOVA.Core.Group.Member", "remove", params);
    });
  }
  // Both requests are now waiting for the group lock.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ::close(fd);
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(Succeeded(answers[0]) + Succeeded(answers[1]), 1)
      << answers[0].toStyledString() << answers[1].toStyledString();
  EXPECT_EQ(ErrorCode(answers[Succeeded(answers[0]) ? 1 : 0]), 3210);
  int left = 0;
  const Json::Value content = store.Export();
  for (const Json::Value& g : content["groups"]) {
    if (g["name"] != "administrators") continue;
    for (const Json::Value& m : g["members"]) left += m == "ann" || m == "dora";
  }
  EXPECT_EQ(left, 1);
}

}  // namespace
}  // namespace kova::test
