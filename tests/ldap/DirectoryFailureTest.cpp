// A refresh that cannot finish leaves the cache as it was: refused
// credentials unbind at once, a directory that does not answer is waited for
// only as long as ldap.timeout_ms and is served from the cache until the
// offline grace has passed, a read cut short deletes nothing, and a bad
// secret file is refused before anything is sent.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DirectoryKit.h"
#include "Host.h"
#include "Slapd.h"
#include "TempStore.h"

namespace kova::test::directory {
namespace {

// More groups than the limited reader may see (its limit is 100).
std::string Directory() {
  std::string ldif = UserLdif("ann", 5000);
  for (int i = 0; i < 150; ++i) ldif += GroupLdif(false, "grp" + std::to_string(i), 6000 + i, {"ann"});
  return ldif;
}

class DirectoryFailure : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { slapd_ = std::make_unique<Slapd>(SlapdConfig{}, Directory()); }
  static void TearDownTestSuite() { slapd_.reset(); }
  void SetUp() override {
    ASSERT_TRUE(slapd_->ok());
    PointAt(store_, *slapd_);
    ASSERT_EQ(Refresh(store_).status, 0);
    cache_ = CacheRows();
  }
  std::vector<std::string> CacheRows() {
    std::vector<std::string> rows = Rows(store_, "SELECT id, name, gid, uuid FROM ldap_groups ORDER BY id");
    for (const std::string& m : Rows(store_, "SELECT * FROM ldap_group_members ORDER BY group_id, pos"))
      rows.push_back(m);
    return rows;
  }
  // The failure's line and the state it leaves.
  void ExpectFailure(const std::string& message, bool bound) {
    CliResult r = Refresh(store_);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ldap refresh: " + message), std::string::npos) << r.err;
    Json::Value status = Status(store_);
    EXPECT_EQ(status["bound"], bound);
    EXPECT_EQ(status["last_error"].asString().rfind(message, 0), 0u) << status["last_error"].asString();
    EXPECT_TRUE(status["last_success"].isString());
    EXPECT_EQ(CacheRows(), cache_);
  }

  inline static std::unique_ptr<Slapd> slapd_;
  TempStore store_;
  std::vector<std::string> cache_;
};

TEST_F(DirectoryFailure, RefusedCredentialsUnbindAndKeepTheCache) {
  Set(store_, "ldap.secret_file", slapd_->wrong_secret_file());
  ExpectFailure("bind refused: invalid credentials", false);
  Host host(store_);
  Json::Value answer = host.Call("KOVA.Core.Group", "list", ParseJson(R"({"type": "ldap"})"));
  EXPECT_EQ(ErrorCode(answer), 3214);
  // The right password binds again; a success clears the error.
  Set(store_, "ldap.secret_file", slapd_->secret_file());
  EXPECT_EQ(Refresh(store_).status, 0);
  EXPECT_TRUE(Status(store_)["last_error"].isNull());
  EXPECT_TRUE(Succeeded(host.Call("KOVA.Core.Group", "list", ParseJson(R"({"type": "ldap"})"))));
}

TEST_F(DirectoryFailure, AServerSizeLimitIsAnIncompleteReadThatDeletesNothing) {
  Set(store_, "ldap.bind_dn", Slapd::kLimitedDn);
  ExpectFailure("incomplete read: size limit; nothing deleted", true);
  Set(store_, "ldap.page_size", "40");  // the limit counts over all pages
  ExpectFailure("incomplete read: size limit; nothing deleted", true);
}

TEST_F(DirectoryFailure, AMissingBaseIsAnIncompleteRead) {
  Set(store_, "ldap.group_base", "ou=nowhere,dc=example,dc=com");
  ExpectFailure("incomplete read: the search base does not exist; nothing deleted", true);
}

TEST_F(DirectoryFailure, AStoppedServerFailsWithinTheTimeoutAndTheCacheServes) {
  Set(store_, "ldap.timeout_ms", "1000");
  Host host(store_);
  slapd_->Pause();
  auto start = std::chrono::steady_clock::now();
  ExpectFailure("server did not answer within 1000 ms", true);
  auto waited = std::chrono::steady_clock::now() - start;
  // The tool itself and the status read take some time of their own.
  EXPECT_LT(waited, std::chrono::milliseconds(1000 + 4000));
  Json::Value answer = host.Call("KOVA.Core.Group", "list", ParseJson(R"({"type": "ldap", "limit": 1})"));
  EXPECT_TRUE(Succeeded(answer));
  EXPECT_EQ(answer["data"]["total"], 150);
  // Once the grace since the last success is over, the store is not bound.
  Set(store_, "ldap.offline_grace_s", "0");
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ExpectFailure("server did not answer within 1000 ms", false);
  slapd_->Resume();
  EXPECT_EQ(ErrorCode(host.Call("KOVA.Core.Group", "list", ParseJson(R"({"type": "ldap"})"))), 3214);
}

TEST_F(DirectoryFailure, ANetworkWithoutServerIsUnreachable) {
  Set(store_, "ldap.uri", "ldap://127.0.0.1:1/");
  ExpectFailure("server cannot be reached: can't contact LDAP server", true);
}

TEST_F(DirectoryFailure, ABadSecretFileIsRefusedBeforeBinding) {
  std::string loose = slapd_->dir().Join("loose.secret");
  std::string link = slapd_->dir().Join("link.secret");
  std::string empty = slapd_->dir().Join("empty.secret");
  FILE* f = fopen(loose.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("reader-secret\n", f);
  fclose(f);
  ASSERT_EQ(chmod(loose.c_str(), 0640), 0);
  ASSERT_EQ(symlink(slapd_->secret_file().c_str(), link.c_str()), 0);
  f = fopen(empty.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("\n", f);
  fclose(f);
  ASSERT_EQ(chmod(empty.c_str(), 0600), 0);
  struct Case {
    std::string file, message;
  } cases[] = {
      {loose, "ldap.secret_file " + loose + ": readable or writable by group or others"},
      {link, "ldap.secret_file " + link + ": "},
      {empty, "ldap.secret_file " + empty + ": empty"},
      {slapd_->dir().Join("none"), "ldap.secret_file " + slapd_->dir().Join("none") + ": No such file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Set(store_, "ldap.secret_file", c.file);
    ExpectFailure(c.message, true);
    // The password never shows.
    EXPECT_EQ(Status(store_)["last_error"].asString().find("reader-secret"), std::string::npos);
  }
}

TEST(DirectoryUnset, ARefreshWithoutADirectoryIsRefused) {
  TempStore store;
  CliResult r = Refresh(store);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ldap refresh: ldap.uri is not set"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kova::test::directory
