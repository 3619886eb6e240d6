// The event log: each event keeps its time (UTC, milliseconds) and the
// caller named on its thread; stores made before times were kept are
// upgraded in place; times read and print in one form.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "StoreView.h"
#include "TempStore.h"
#include "kova/accounts/Events.h"
#include "kova/accounts/Setup.h"
#include "kova/service.h"
#include "store/Events.h"

namespace kova::test {
namespace {

using kova::accounts::CallerScope;
using kova::accounts::Event;

// Reads without a lower time bound and with limit -1, which means no limit. A failed read is
// recorded with its message, and the caller goes on with whatever was read, so callers check the
// size before indexing.
std::vector<Event> AllEvents() {
  std::vector<Event> events;
  std::string error;
  EXPECT_EQ(kova::accounts::ReadEvents(false, 0, -1, &events, &error), 0) << error;
  return events;
}

// Only the first text varies, and it comes back as texts[0], which is how the tests tell events
// apart.
void Log(const char* text) { EXPECT_EQ(KOVALogSet1(2, 1, 0x11800601, text, "", "", ""), 0); }

TEST(EventLog, EachEventKeepsItsTimeAndCaller) {
  TempStore store;
  store.UseInProcess();
  // Taken just before the first event and again after the last, so each stored time must lie
  // between the two. The bounds are inclusive because several events can fall within one
  // millisecond.
  const int64_t before = kova::accounts::NowMs();
  Log("unnamed");
  {
    // The name holds until the scope ends, and then the one before it returns: "backup" gives way
    // to "ops", and "ops" to no caller.
    CallerScope outer("ops");
    Log("by ops");
    {
      CallerScope inner("backup");
      Log("by backup");
    }
    Log("ops again");
    // Another thread has its own caller.
    std::thread other([] { Log("other thread"); });
    // Joined while the outer scope is still alive, so the empty caller shows that the name does
    // not cross threads. The join also fixes this event's place before "unnamed again".
    other.join();
  }
  Log("unnamed again");
  const int64_t after = kova::accounts::NowMs();

  const std::vector<Event> events = AllEvents();
  // The loop indexes the expected pairs by event number, so a different count has to stop the test
  // here.
  ASSERT_EQ(events.size(), 6u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"unnamed", ""},      {"by ops", "ops"},     {"by backup", "backup"},
      {"ops again", "ops"}, {"other thread", ""}, {"unnamed again", ""}};
  for (size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(events[i].texts[0], expected[i].first);
    EXPECT_EQ(events[i].caller, expected[i].second);
    EXPECT_TRUE(events[i].has_time);
    EXPECT_GE(events[i].time_ms, before);
    EXPECT_LE(events[i].time_ms, after);
    if (i > 0) {
      EXPECT_GE(events[i].time_ms, events[i - 1].time_ms);
    }
  }
  // Export shows both.
  const Json::Value exported = store.Export()["events"][1];
  EXPECT_EQ(exported["caller"], "ops");
  EXPECT_EQ(exported["time"], kova::accounts::FormatEventTime(events[1].time_ms));
}

// The start time is inclusive: 11:00:00.500 keeps event 3, and one millisecond later drops it. The
// limit then keeps the latest matches but returns them oldest first, so 2 gives "3", "4". From
// 2026-12-23 on, three timed events match and a limit of 1 leaves "4". The untimed event appears
// only when no start time is given.
TEST(EventLog, SinceAndLimitPickTheLatest) {
  TempStore store(R"json({"events": [
    {"time": "2026-12-23T10:00:00.000Z", "caller": "a", "event": 1, "texts": ["1", "", "", ""]},
    {"event": 2, "texts": ["untimed", "", "", ""]},
    {"time": "2026-12-23T11:00:00.500Z", "caller": "b", "event": 3, "texts": ["3", "", "", ""]},
    {"time": "2026-12-24T00:00:00.000Z", "caller": "c", "event": 4, "texts": ["4", "", "", ""]}
  ]})json");
  store.UseInProcess();
  struct Case {
    const char* since;  // "" for none
    int64_t limit;
    std::vector<std::string> first_texts;
  };
  for (const Case& c : {Case{"", -1, {"1", "untimed", "3", "4"}}, Case{"", 2, {"3", "4"}},
                        Case{"", 0, {}}, Case{"2026-12-23T11:00:00.500Z", -1, {"3", "4"}},
                        Case{"2026-12-23T11:00:00.501Z", -1, {"4"}},
                        Case{"2026-12-23", 1, {"4"}}, Case{"2026-12-25", -1, {}}}) {
    SCOPED_TRACE(std::string(c.since) + " limit " + std::to_string(c.limit));
    int64_t since = 0;
    // Whether a start time was given is passed separately, since 0 is itself a valid time, the
    // start of 1970.
    const bool has_since = c.since[0] != '\0';
    if (has_since) {
      ASSERT_TRUE(kova::accounts::ParseEventTime(c.since, &since));
    }
    std::vector<Event> events;
    std::string error;
    ASSERT_EQ(kova::accounts::ReadEvents(has_since, since, c.limit, &events, &error), 0) << error;
    std::vector<std::string> texts;
    for (const Event& e : events) texts.push_back(e.texts[0]);
    EXPECT_EQ(texts, c.first_texts);
  }
}

// Milliseconds and the final Z may be left out, and a bare date means midnight UTC: 2026-12-23 is
// 1797984000000, and 10:00 that day is 36000000 more. Fractions need three digits, offsets are
// refused, and the day must exist, so 29 February passes for 2024 but not for 2026.
TEST(EventTime, ReadsAndPrintsOneForm) {
  struct Case {
    std::string text;
    bool accepted;
    int64_t ms;
  };
  for (const Case& c : {Case{"1970-01-01T00:00:00.000Z", true, 0},
                        Case{"2026-12-23T10:00:00.123Z", true, 1798020000123},
                        Case{"2026-12-23T10:00:00Z", true, 1798020000000},
                        Case{"2026-12-23T10:00:00", true, 1798020000000},
                        Case{"2026-12-23", true, 1797984000000},
                        Case{"2024-02-29", true, 1709164800000},
                        Case{"2026-02-29", false, 0}, Case{"2026-13-01", false, 0},
                        Case{"2026-12-23T24:00:00Z", false, 0}, Case{"2026-12-23T10:00Z", false, 0},
                        Case{"2026-12-23T10:00:00.12Z", false, 0},
                        Case{"2026-12-23T10:00:00+01:00", false, 0},
                        Case{"2026-12-23 10:00:00", false, 0}, Case{"yesterday", false, 0},
                        Case{"", false, 0}, Case{"2026-12-23T10:00:00.123Zx", false, 0}}) {
    SCOPED_TRACE(c.text);
    // Starting at -1 makes the 1970 row prove that the parser wrote its 0.
    int64_t ms = -1;
    EXPECT_EQ(kova::accounts::ParseEventTime(c.text, &ms), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(ms, c.ms);
    }
  }
  // Printing gives the full form with three digits and Z, even when the milliseconds are zero.
  EXPECT_EQ(kova::accounts::FormatEventTime(1798020000123), "2026-12-23T10:00:00.123Z");
  EXPECT_EQ(kova::accounts::FormatEventTime(0), "1970-01-01T00:00:00.000Z");
}

// A store written before events kept their time and caller: the first
// connection upgrades it, keeping every event (with no time, no caller).
TEST(EventLog, OlderStoreIsUpgradedInPlace) {
  TempStore store(R"json({"events": [{"event": 7, "texts": ["old", "", "", ""]}]})json");
  // Only SQLite stores of older versions exist.
  if (PgCluster().empty()) {
    // Takes the store back to version 2 by dropping both columns. This has to happen before
    // UseInProcess and the first Log, because the first connection does the upgrade. Against a
    // PostgreSQL cluster the step is skipped, and the checks below still hold because the old
    // event was imported without a time or caller.
    ASSERT_EQ(StoreView(store.store_path())
                  .Exec("ALTER TABLE events DROP COLUMN time_ms;"
                        "ALTER TABLE events DROP COLUMN caller;"
                        "UPDATE meta SET value = '2' WHERE key = 'schema_version';"),
              "");
  }
  store.UseInProcess();
  Log("new");
  const std::vector<Event> events = AllEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].texts[0], "old");
  // An event without a time is marked as such, not given time 0, and the export leaves the key out
  // altogether.
  EXPECT_FALSE(events[0].has_time);
  EXPECT_EQ(events[0].caller, "");
  EXPECT_TRUE(events[1].has_time);
  const Json::Value exported = store.Export()["events"];
  EXPECT_FALSE(exported[0].isMember("time"));
  EXPECT_TRUE(exported[1].isMember("time"));

  // A store of a later version than this library knows is refused.
  ASSERT_EQ(StoreView(store.store_path())
                .Exec("UPDATE meta SET value = '99' WHERE key = 'schema_version'"),
            "");
  std::string error;
  // Setup must return an error and name the schema version as the reason.
  EXPECT_NE(kova::accounts::Setup(store.store_path(), store.root(), &error), 0);
  EXPECT_NE(error.find("schema version"), std::string::npos) << error;
}

}  // namespace
}  // namespace kova::test
