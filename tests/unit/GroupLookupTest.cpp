// The handler's shared lookups against a real store in a temp folder:
// GroupObjectByGid, FetchTargetGroup (including a request that names no
// group), IsUserExist/IsGroupExist, the lock failures and the valid local
// administrators list.
#include <gtest/gtest.h>
#include <syslog.h>

#include <memory>
#include <string>
#include <vector>

#include "Entries.h"
#include "Group.h"
#include "GroupObject.h"
#include "JsonText.h"
#include "SyslogCapture.h"
#include "TempStore.h"
#include "kova/klib_error.h"

namespace kova::test {
namespace {

// The administrators group mixes the cases the member list must sort out: bob is disabled, ghost
// is no user, and ADMIN repeats admin in another case. The domain and LDAP groups carry
// descriptions, so a test can tell that these were not read.
const char kFixture[] = R"({
  "users": [
    {"name": "admin", "uid": 0, "enabled": true},
    {"name": "ann", "uid": 1001, "enabled": true},
    {"name": "bob", "uid": 1002, "enabled": false}
  ],
  "groups": [
    {"name": "administrators", "gid": 0, "members": ["admin", "bob", "ann", "ghost", "ADMIN"]},
    {"name": "staff", "gid": 1000, "description": "Staff room", "members": ["ann"]},
    {"name": "empty", "gid": 1001}
  ],
  "ldap": {"bound": true, "groups": [{"name": "devs@ldap.example", "gid": 3000,
                                      "description": "never asked", "members": []}]},
  "domain": {"joined": true, "groups": [{"name": "CORP\\eng", "gid": 2000, "domain": "CORP",
                                         "description": "never asked", "members": []}]}
})";

// The standard fixture plus one entry under "failures", which makes the named library function
// fail with the given error number. It repeats the users and groups because an import replaces the
// store's whole content.
std::string WithFailure(const char* function, int number) {
  Json::Value fixture = J(kFixture);
  fixture["failures"][function] = number;
  return fixture.toStyledString();
}

// Makes a new store for each test and points this process's account library at it before the test
// body runs. The aliases below reuse it under other names, so that each group of tests gets a
// suite name of its own.
class StoreTest : public ::testing::Test {
 protected:
  explicit StoreTest(const std::string& fixture = kFixture) : store_(fixture) {
    store_.UseInProcess();
  }
  TempStore store_;
};

using GroupObjectByNumber = StoreTest;

TEST_F(GroupObjectByNumber, WritesNameNumberAndDescription) {
  struct Case {
    uint32_t gid;
    const char* info;
  };
  const Case cases[] = {
      {1000, R"({"name": "staff", "gid": 1000, "description": "Staff room"})"},
      {1001, R"({"name": "empty", "gid": 1001, "description": ""})"},
      {0, R"({"name": "administrators", "gid": 0, "description": ""})"},
      // Domain and LDAP groups are not asked for a description.
      {2000, R"({"name": "CORP\\eng", "gid": 2000, "description": ""})"},
      {3000, R"({"name": "devs@ldap.example", "gid": 3000, "description": ""})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gid);
    Json::Value info;
    ASSERT_TRUE(GroupObjectByGid(c.gid, &info));
    // Compared as text because J reads 1000 as a signed number while the function writes an
    // unsigned one, which the next check pins down.
    EXPECT_EQ(T(info), T(J(c.info)));
    EXPECT_TRUE(info["gid"].isUInt());
  }
}

// On failure the output value keeps what it held, and the library error stays set for the caller
// to translate. The function logs nothing itself; FetchTargetGroup writes the line.
TEST_F(GroupObjectByNumber, UnknownNumberWritesNothing) {
  Json::Value info = J(R"({"keep": 1})");
  SyslogCapture log;
  EXPECT_FALSE(GroupObjectByGid(4242, &info));
  EXPECT_EQ(info, J(R"({"keep": 1})"));
  EXPECT_EQ(KLIBCErrGet(), 0x1800);
  EXPECT_TRUE(log.Lines().empty());
}

// Group 1000 is found, but its description cannot be read, so not even the name and number are
// written. Group 2000 still succeeds under the same failure, since no description is asked for a
// domain group.
TEST_F(GroupObjectByNumber, DescriptionFailureWritesNothingAndSparesOtherKinds) {
  store_.Import(WithFailure("KOVAGroupDescGet", 0x0300));
  Json::Value info = J("{}");
  EXPECT_FALSE(GroupObjectByGid(1000, &info));
  EXPECT_EQ(info, J("{}"));
  EXPECT_EQ(KLIBCErrGet(), 0x0300);
  ASSERT_TRUE(GroupObjectByGid(2000, &info));
  EXPECT_EQ(info["description"], "");
}

// Runs one FetchTargetGroup call on a new handler and hands back all that it leaves behind: the
// record, the code and the error lines.
class FetchTarget : public StoreTest {
 protected:
  // The record's name, or "" when none came back; the code and the one log line.
  std::string Fetch(const char* params, int* code, std::vector<std::string>* lines) {
    KOVA::APIRequest request(J(params));
    KOVA::APIResponse response;
    GroupHandler handler(&request, &response);
    SyslogCapture log;
    GroupRecordPtr group = handler.FetchTargetGroup("name");
    *code = handler.error_code();
    *lines = log.Messages(LOG_ERR);
    // The lookup only sets the code; sending the answer is left to whoever called it.
    EXPECT_FALSE(response.IsSet());
    return group ? group->name : "";
  }
};

// A name that is not empty decides; an empty or missing one gives way to "gid". Success leaves the
// code at its starting 3299, so a caller must set 3200 itself. {"name": "STAFF"} finds the group
// in another case and returns the stored spelling, "staff". A request with neither a usable name
// nor a "gid" gets 3201, while a name that matches nothing gets 3205.
TEST_F(FetchTarget, ByNameElseByNumber) {
  struct Case {
    const char* params;
    const char* group;  // "" when none
    int code;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {R"({"name": "staff"})", "staff", 3299, {}},
      {R"({"name": "STAFF"})", "staff", 3299, {}},
      {R"({"name": "CORP\\eng"})", "CORP\\eng", 3299, {}},
      {R"({"gid": 1000})", "staff", 3299, {}},
      {R"({"name": "", "gid": 1000})", "staff", 3299, {}},
      {R"({"gid": 3000})", "devs@ldap.example", 3299, {}},
      // With "gid" given, even 0, the number decides.
      {R"({"gid": 0})", "administrators", 3299, {}},
      {R"({"name": "", "gid": 0})", "administrators", 3299, {}},
      // No group named at all: refused, never gid 0.
      {R"({"name": ""})", "", 3201, {"No target group given"}},
      {"{}", "", 3201, {"No target group given"}},
      {R"({"name": []})", "", 3201, {"No target group given"}},
      {R"({"name": "nosuch"})", "", 3205, {"Failed to load 'nosuch'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    int code = 0;
    std::vector<std::string> lines;
    EXPECT_EQ(Fetch(c.params, &code, &lines), c.group);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(lines, c.lines);
  }
}

TEST_F(FetchTarget, UnknownNumberNamesTheLibraryError) {
  int code = 0;
  std::vector<std::string> lines;
  EXPECT_EQ(Fetch(R"({"gid": 4242})", &code, &lines), "");
  EXPECT_EQ(code, 3205);
  ASSERT_EQ(lines.size(), 1u);
  // rfind with position 0 tests for a prefix; the rest of the line, after the error number, is
  // left open.
  EXPECT_EQ(lines[0].rfind("Failed to fetch gid=4242 [0x1800 ", 0), 0u) << lines[0];
}

// The log line is the same as for a name that does not exist; only the code tells them apart. Here
// 0x0300 becomes 3211, where an unknown group gives 3205.
TEST_F(FetchTarget, StoreFailureIsTranslated) {
  store_.Import(WithFailure("KOVAGroupGet", 0x0300));
  int code = 0;
  std::vector<std::string> lines;
  EXPECT_EQ(Fetch(R"({"name": "staff"})", &code, &lines), "");
  EXPECT_EQ(code, 3211);
  EXPECT_EQ(lines, std::vector<std::string>{"Failed to load 'staff'"});
}

using Exists = StoreTest;

// Existence is not the same as being valid for the administrators list: bob is disabled and still
// counts. Domain groups are found as well as local ones.
TEST_F(Exists, UsersAndGroupsWithoutRegardToCase) {
  EXPECT_TRUE(GroupHandler::IsUserExist("admin"));
  EXPECT_TRUE(GroupHandler::IsUserExist("ANN"));
  EXPECT_TRUE(GroupHandler::IsUserExist("bob"));  // disabled users exist too
  EXPECT_FALSE(GroupHandler::IsUserExist("ghost"));
  EXPECT_FALSE(GroupHandler::IsUserExist(""));
  EXPECT_TRUE(GroupHandler::IsGroupExist("staff"));
  EXPECT_TRUE(GroupHandler::IsGroupExist("Staff"));
  EXPECT_TRUE(GroupHandler::IsGroupExist("CORP\\eng"));
  EXPECT_FALSE(GroupHandler::IsGroupExist("nosuch"));
}

using Locks = StoreTest;

TEST_F(Locks, HeldLocksFailWithLogLineAndCode) {
  // The wait is a static setting, so the old value is kept here and put back at the end, or later
  // tests in this process would run with the short one.
  const int saved_wait = ServerFormHandler::LockWait();
  ServerFormHandler::SetLockWait(20);
  int group_fd = -1;
  int user_fd = -1;
  // The test itself holds both locks, in a way that shuts out readers too, since ShLock has to
  // fail below. Holding them in the same process is enough to block the handler.
  ASSERT_NE(ServerFormHandler::LockFile("/tmp/grouplock", false, &group_fd), 0);
  ASSERT_NE(ServerFormHandler::LockFile("/tmp/userlock", false, &user_fd), 0);
  {
    KOVA::APIRequest request;
    KOVA::APIResponse response;
    GroupHandler handler(&request, &response);
    SyslogCapture log;
    EXPECT_FALSE(handler.ExLock());
    EXPECT_EQ(handler.error_code(), 3202);
    // The code is reset between attempts, so that each 3202 is known to come from the call just
    // before it and not from an earlier one.
    handler.set_error_code(3299);
    EXPECT_FALSE(handler.ShLock());
    EXPECT_EQ(handler.error_code(), 3202);
    handler.set_error_code(3299);
    int fd = -1;
    EXPECT_EQ(handler.LockFile("/tmp/userlock", false, &fd), 0);
    EXPECT_EQ(handler.error_code(), 3202);
    ServerFormHandler::UnlockFile(fd);
    std::vector<std::string> lines = log.Messages(LOG_ERR);
    // One line for each failed attempt, in the order of the calls. Only LockFile puts the path in
    // its line.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("ExLock failed [0x0400 ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("ShLock failed [0x0400 ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("LockFile(/tmp/userlock) failed [0x0400 ", 0), 0u) << lines[2];
  }
  ServerFormHandler::UnlockFile(group_fd);
  ServerFormHandler::UnlockFile(user_fd);
  {
    // With both locks free, a new handler gets them, and its code stays at the starting 3299:
    // taking a lock does not mark the request as successful.
    KOVA::APIRequest request;
    KOVA::APIResponse response;
    GroupHandler handler(&request, &response);
    EXPECT_TRUE(handler.ExLock());
    int fd = -1;
    // LockFile returns nonzero on success and 0 on failure, the reverse of the usual system call.
    EXPECT_NE(handler.LockFile("/tmp/userlock", false, &fd), 0);
    ServerFormHandler::UnlockFile(fd);
    EXPECT_EQ(handler.error_code(), 3299);
  }
  ServerFormHandler::SetLockWait(saved_wait);
}

using ValidLocalAdmin = StoreTest;

// The request's "name" and "limit" have no effect; the list is that of the administrators group.
// From admin, bob, ann, ghost, ADMIN it drops bob (disabled) and ghost (no such user). ADMIN stays
// beside admin, because entries are neither merged nor respelled.
TEST_F(ValidLocalAdmin, ListsEnabledLocalMembersInOrder) {
  KOVA::APIRequest request(J(R"({"name": "staff", "limit": -1})"));
  KOVA::APIResponse response;
  GroupValidLocalAdminList_v1(&request, &response);
  ASSERT_TRUE(response.IsSuccess());
  EXPECT_EQ(response.Data(), J(R"({"users": [{"name": "admin"}, {"name": "ann"},
                                              {"name": "ADMIN"}]})"));
}

TEST_F(ValidLocalAdmin, FailedLookupSendsTheTranslatedCode) {
  struct Case {
    int library_error;
    int code;
  };
  for (const Case& c : {Case{0x1800, 3205}, Case{0x0300, 3211}, Case{0x0200, 3299}}) {
    SCOPED_TRACE(c.library_error);
    // Each import replaces the failure set by the round before, so only one is active at a time.
    store_.Import(WithFailure("KOVAGroupGet", c.library_error));
    KOVA::APIRequest request;
    KOVA::APIResponse response;
    SyslogCapture log;
    GroupValidLocalAdminList_v1(&request, &response);
    ASSERT_TRUE(response.IsSet());
    EXPECT_FALSE(response.IsSuccess());
    EXPECT_EQ(response.Code(), c.code);
    EXPECT_TRUE(response.Data().isNull());
    EXPECT_EQ(log.Messages(LOG_ERR), std::vector<std::string>{"get admin group failed"});
  }
}

// bob is disabled and x is no user, so nobody is left. That is still a success, and "users" is an
// empty array, not null or missing.
TEST_F(ValidLocalAdmin, NoValidMembersIsAnEmptyList) {
  store_.Import(R"({"users": [{"name": "bob", "uid": 1002, "enabled": false}],
                    "groups": [{"name": "administrators", "gid": 0, "members": ["bob", "x"]}]})");
  KOVA::APIRequest request;
  KOVA::APIResponse response;
  GroupValidLocalAdminList_v1(&request, &response);
  ASSERT_TRUE(response.IsSuccess());
  EXPECT_EQ(response.Data(), J(R"({"users": []})"));
}

}  // namespace
}  // namespace kova::test
