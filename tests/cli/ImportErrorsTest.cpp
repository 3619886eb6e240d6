// A refused import names every problem of the file in one run (at most 100,
// each with its place) and leaves the store as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Process.h"
#include "TempStore.h"

namespace kova::test {
namespace {

// Sends faulty JSON to a forced import through standard input and compares the complaints line by
// line. The first test puts different faults into several tables and compares the store's export
// before and after. The second repeats one fault more often than the listing allows and checks
// where it is cut.
TEST(ImportErrors, EveryProblemIsNamedInOneRun) {
  TempStore store;
  const Json::Value before = store.Export();
  CliResult r = RunCli({"--store", store.store_path(), "import", "--force", "-"}, R"json({
    "users": [{"name": "ann", "uid": 1}, {"name": "ANN", "uid": 2}, {"name": "bob", "uid": "3"}],
    "groups": [{"name": "a/b", "gid": 5}, {"name": "ok", "gid": 6, "members": ["x", ""]}],
    "events": [{"event": -1}],
    "frob": 1
  })json");
  EXPECT_EQ(r.status, 2);
  // The unknown top-level key comes first, then the tables in the order users, groups, events,
  // with indexes from 0. "ANN" clashes with "ann" because names are compared without case, and the
  // uid "3" is refused because it is a string.
  EXPECT_EQ(OutputLines(r.err), (std::vector<std::string>{
                              "kova-accounts: frob: unknown key",
                              "kova-accounts: users[1].name: duplicate name \"ANN\"",
                              "kova-accounts: users[2].uid: must be a whole number",
                              "kova-accounts: groups[0].name: invalid name \"a/b\": "
                              "the name holds the character '/'",
                              "kova-accounts: groups[1].members[1]: must not be empty",
                              "kova-accounts: events[0].event: must be between 0 and 4294967295"}))
      << r.err;
  EXPECT_EQ(store.Export(), before);
}

TEST(ImportErrors, AtMostAHundredAreListed) {
  TempStore store;
  std::string users;
  // Builds 150 users with an empty name, one problem more than enough for each of the 100 places.
  for (int i = 0; i < 150; ++i) users += std::string(i ? "," : "") + R"({"name": "", "uid": 1})";
  CliResult r = RunCli({"--store", store.store_path(), "import", "--force", "-"},
                       "{\"users\": [" + users + "]}");
  EXPECT_EQ(r.status, 2);
  const std::vector<std::string> lines = OutputLines(r.err);
  // 100 problems and the closing line make 101; the last problem listed is therefore users[99].
  ASSERT_EQ(lines.size(), 101u) << r.err;
  EXPECT_EQ(lines[0], "kova-accounts: users[0].name: must not be empty");
  EXPECT_EQ(lines[99], "kova-accounts: users[99].name: must not be empty");
  EXPECT_EQ(lines[100], "kova-accounts: (stopped after 100 problems)");
}

}  // namespace
}  // namespace kova::test
