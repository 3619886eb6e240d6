// `kova-accounts user`: add, set, del, list; each refusal exits 2 and leaves
// the store as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempStore.h"

namespace kova::test {
namespace {

// Runs the user subcommand as a separate command against a temporary store and compares its exit
// status and text with what the store holds afterwards. User() puts the store options in front of
// the arguments under test; Users() and Export() read the result back without using the
// subcommand. Every test starts from this fixture, in which the staff group names ann twice in
// different case and uid 1001 is a gap.
constexpr const char* kFixture = R"json({
  "users": [{"name": "admin", "uid": 0}, {"name": "guest", "uid": 65534, "enabled": false},
            {"name": "ann", "uid": 1000, "description": "Ann A"},
            {"name": "Bob", "uid": 1002}],
  "groups": [{"name": "administrators", "gid": 0, "members": ["admin"]},
             {"name": "staff", "gid": 1000, "members": ["ANN", "Bob", "ann"]},
             {"name": "users", "gid": 101}]
})json";

class UserCommand : public ::testing::Test {
 protected:
  CliResult User(std::vector<std::string> args) {
    // The options must come before "user": {"add", "carol"} becomes --store, path, --root, path,
    // user, add, carol. `args` is a copy, so the caller's vector stays as it was and can still be
    // printed.
    args.insert(args.begin(), {"--store", store_.store_path(), "--root", store_.root(), "user"});
    return RunCli(args);
  }
  Json::Value Users() { return store_.Export()["users"]; }
  // GoogleTest builds a new fixture object for each test, so changes made by one test never reach
  // the next.
  TempStore store_{kFixture};
};

TEST_F(UserCommand, AddTakesTheLowestFreeUidAndTheGivenFields) {
  CliResult r = User({"add", "carol"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "added user carol (uid 1001)\n");
  r = User({"add", "dave", "--description", "Dave D", "--disabled"});
  ASSERT_EQ(r.status, 0) << r.err;
  // 1001 has just gone to carol and 1002 is Bob's, so the next free uid is 1003.
  EXPECT_EQ(r.out, "added user dave (uid 1003)\n");
  r = User({"add", "erin", "--uid", "5000"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = User({"list", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json::Value list = ParseJson(r.out);
  // Four users from the fixture and three added ones. In caseless order they are admin, ann, Bob,
  // carol, dave, erin, guest, which fixes the indexes below; a case-sensitive sort would put Bob
  // first.
  ASSERT_EQ(list.size(), 7u);
  // Caseless name order.
  EXPECT_EQ(list[0], ParseJson(R"({"name": "admin", "uid": 0, "description": "", "enabled": true})"));
  EXPECT_EQ(list[1]["name"], "ann");
  EXPECT_EQ(list[2]["name"], "Bob");
  EXPECT_EQ(list[4], ParseJson(R"({"name": "dave", "uid": 1003, "description": "Dave D",
                                   "enabled": false})"));
  EXPECT_EQ(list[5]["uid"], 5000);
  r = User({"list"});
  EXPECT_NE(r.out.find("ann\t1000\tenabled\tAnn A\n"), std::string::npos) << r.out;
  // An empty description still gets its column, hence the tab before the line end.
  EXPECT_NE(r.out.find("guest\t65534\tdisabled\t\n"), std::string::npos) << r.out;
}

TEST_F(UserCommand, SetChangesOnlyWhatIsGiven) {
  ASSERT_EQ(User({"set", "ANN", "--disabled"}).status, 0);
  ASSERT_EQ(User({"set", "bob", "--uid", "2000", "--description", "B"}).status, 0);
  const Json::Value users = Users();
  // The export keeps the fixture's order, so ann is at 2 and Bob at 3. Both were addressed in
  // another case, and their stored spelling must survive the change.
  EXPECT_EQ(users[2], ParseJson(R"({"name": "ann", "uid": 1000, "description": "Ann A",
                                    "enabled": false})"));
  EXPECT_EQ(users[3], ParseJson(R"({"name": "Bob", "uid": 2000, "description": "B",
                                    "enabled": true})"));
  ASSERT_EQ(User({"set", "ann", "--enabled"}).status, 0);
  EXPECT_EQ(Users()[2]["enabled"], true);
}

TEST_F(UserCommand, DelTakesTheUserOutOfEveryGroup) {
  ASSERT_EQ(User({"del", "Ann"}).status, 0);
  const Json::Value content = store_.Export();
  EXPECT_EQ(content["users"].size(), 3u);
  // "Ann" has to remove both "ANN" and "ann" from staff, which leaves Bob alone.
  EXPECT_EQ(content["groups"][1]["members"], ParseJson(R"(["Bob"])"));
}

TEST_F(UserCommand, RefusalsExitTwoAndChangeNothing) {
  // ann becomes the only valid administrator; admin is disabled.
  ASSERT_EQ(User({"set", "admin", "--disabled"}).status, 2);  // admin is the last one yet
  // From here ann is the one enabled member of administrators, listed there as "Ann". Disabling or
  // deleting her must therefore be refused, while admin is refused deletion for a reason of its
  // own.
  store_.Import(R"json({
    "users": [{"name": "admin", "uid": 0, "enabled": false}, {"name": "ann", "uid": 1000}],
    "groups": [{"name": "administrators", "gid": 0, "members": ["admin", "Ann"]}]})json");
  // Taken after the import and compared once after both loops, so it covers every refused command
  // below.
  const Json::Value before = store_.Export();
  struct Case {
    std::vector<std::string> args;
    // An empty message is found in any text, so such a case checks the exit status alone.
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {{"add", "ANN"}, "exists"},
           {{"add", "zed", "--uid", "1000"}, "exists"},
           {{"add", "a/b"}, "invalid user name"},
           {{"add", ""}, "invalid user name"},
           {{"set", "nobody", "--disabled"}, ""},
           {{"set", "admin", "--uid", "1000"}, "in use"},
           {{"set", "ann", "--disabled"}, "last valid administrator"},
           {{"del", "ann"}, "last valid administrator"},
           {{"del", "ADMIN"}, "cannot be deleted"},
           {{"del", "nobody"}, ""},
       }) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    CliResult r = User(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // Usage errors, judged before the store is opened.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"frob"}, {"add"}, {"add", "--uid", "5"}, {"add", "x", "--uid"},
           {"add", "x", "--uid", "-1"}, {"add", "x", "--uid", "4294967295"},
           {"add", "x", "--enabled"}, {"set", "ann"}, {"del", "ann", "extra"},
           {"list", "--yaml"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    CliResult r = User(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("usage"), std::string::npos) << r.err;
  }
  // Json::Value compares contents deeply, so a change to any user, group or member list in the
  // export shows here.
  EXPECT_EQ(store_.Export(), before);
}

}  // namespace
}  // namespace kova::test
