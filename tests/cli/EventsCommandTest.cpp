// `kova-accounts events`: one readable line per event, or one JSON object
// per line; --since and --limit pick; bad options exit 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Process.h"
#include "TempStore.h"

namespace kova::test {
namespace {

// Feeds a store four events and checks what the events command prints for them, as text and as
// JSON. The events differ on purpose: one has no time or caller, one has a text with quotes and a
// newline, and one has a number printed without a name. The fixture class builds the store and
// puts the common arguments in front of those of each test.
constexpr const char* kEvents = R"json({"events": [
  {"event": 293602816, "texts": ["from before", "", "", ""]},
  {"time": "2026-12-23T10:00:00.123Z", "caller": "admin", "event": 293602817,
   "texts": ["staff", "", "", ""]},
  {"time": "2026-12-23T10:05:00.000Z", "caller": "ops", "event": 293602818,
   "texts": ["staff", "Staff \"A\"\n", "", ""]},
  {"time": "2026-12-24T08:00:00.000Z", "caller": "", "event": 77,
   "texts": ["", "x", "", ""]}
]})json";

class EventsCommand : public ::testing::Test {
 protected:
  CliResult Run(std::vector<std::string> args) {
    // The store option and the command name go before the test's own arguments.
    args.insert(args.begin(), {"--store", store_.store_path(), "events"});
    return RunCli(args);
  }
  TempStore store_{kEvents};
};

TEST_F(EventsCommand, PrintsOneReadableLinePerEvent) {
  CliResult r = Run({});
  ASSERT_EQ(r.status, 0) << r.err;
  // A missing time or caller prints as "-". Empty texts at the end are dropped, but one before a
  // filled text stays as "", as in the last line. Quotes and newlines are escaped, which keeps an
  // event on one line. Number 77 has no wording and prints in hexadecimal: 4 * 16 + 13 is 0x4D.
  EXPECT_EQ(OutputLines(r.out), (std::vector<std::string>{
                              "- - group deleted \"from before\"",
                              "2026-12-23T10:00:00.123Z admin group created \"staff\"",
                              "2026-12-23T10:05:00.000Z ops group renamed \"staff\" "
                              "\"Staff \\\"A\\\"\\n\"",
                              "2026-12-24T08:00:00.000Z - event 0x0000004D \"\" \"x\""}));
}

TEST_F(EventsCommand, JsonGivesOneObjectPerLine) {
  CliResult r = Run({"--json", "--limit", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = OutputLines(r.out);
  ASSERT_EQ(lines.size(), 2u);
  // --limit 2 keeps the last two events and still prints the older one first.
  EXPECT_EQ(ParseJson(lines[0]), ParseJson(R"({"time": "2026-12-23T10:05:00.000Z", "caller": "ops",
      "event": 293602818, "texts": ["staff", "Staff \"A\"\n", "", ""]})"));
  // JSON keeps the empty caller as it is, without the "-" of the text form.
  EXPECT_EQ(ParseJson(lines[1])["caller"], "");
  r = Run({"--json", "--limit", "4"});
  // With all four events listed, the first is the one without a time.
  EXPECT_TRUE(ParseJson(OutputLines(r.out)[0])["time"].isNull());
}

TEST_F(EventsCommand, SinceAndLimitPick) {
  struct Case {
    std::vector<std::string> args;
    size_t lines;
  };
  // The first bound lies one millisecond after the second event and leaves two; the event without
  // a time is not picked either. A bare date works as a bound too. With both options three events
  // pass --since and the limit cuts them to one.
  for (const Case& c : {Case{{"--since", "2026-12-23T10:00:00.124Z"}, 2},
                        Case{{"--since", "2026-12-24"}, 1}, Case{{"--limit", "0"}, 0},
                        Case{{"--since", "2026-12-23", "--limit", "1"}, 1},
                        Case{{"--since", "2030-01-01"}, 0}}) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    CliResult r = Run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(OutputLines(r.out).size(), c.lines);
  }
}

TEST_F(EventsCommand, BadOptionsExitTwo) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--since"}, {"--since", "noon"}, {"--limit", "-1"},
        {"--limit", "x"}, {"--frob"}, {"extra"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    CliResult r = Run(args);
    EXPECT_EQ(r.status, 2);
    // Nothing reaches stdout, so a script reading it can't take an error for events.
    EXPECT_TRUE(r.out.empty());
    EXPECT_FALSE(r.err.empty());
  }
  TempDir dir;
  CliResult r = RunCli({"--store", dir.Join("none.db"), "events"});
  // A missing store exits with 1, unlike the 2 for bad options.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no store"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kova::test
