// Fault: a lock file owned by another user was opened and locked like our
// own, so whoever planted it could hold the lock, or swap the file, at will.
// A lock file not owned by the host's user is now refused (3202), like a
// symlink. Needs root to give the file to another user (65534).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Host.h"
#include "TempStore.h"

namespace kova::test {
namespace {

constexpr const char* kFixture = R"json({
  "users": [{"name": "admin", "uid": 0}, {"name": "ann", "uid": 1000}],
  "groups": [{"name": "administrators", "gid": 0, "members": ["admin"]},
             {"name": "staff", "gid": 1000, "members": []}]})json";

TEST(ForeignLockFileIsTaken, ItIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  struct Case {
    const char* lock;
    const char* api;
    const char* method;
    const char* params;
  } cases[] = {
      {"grouplock", "KOVA.Core.Group", "create", R"({"name": "team"})"},
      {"grouplock", "KOVA.Core.Group", "list", R"({})"},
      {"userlock", "KOVA.Core.Group.Member", "add", R"({"group": "staff", "name": "ann"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lock + std::string(" ") + c.method);
    TempStore store(kFixture);
    const std::string tmp = store.root() + "/tmp";
    mkdir(tmp.c_str(), 0700);
    const std::string lock = tmp + "/" + c.lock;
    int fd = open(lock.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(chown(lock.c_str(), 65534, 65534), 0);
    const Json::Value before = store.Export();
    Host host(store, {"--lock-wait-ms", "100"});
    EXPECT_EQ(ErrorCode(host.Call(c.api, c.method, ParseJson(c.params))), 3202);
    EXPECT_EQ(store.Export()["groups"], before["groups"]);
  }
}

}  // namespace
}  // namespace kova::test
