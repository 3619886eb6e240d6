// The host's event route, POST /api/KOVA.Host.Events/1/list, over a store
// whose log holds imported events and those the module writes: the token,
// newest-first paging with its total, the name filter and refused values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Host.h"
#include "SharedHost.h"
#include "TempStore.h"
#include "kova/accounts/Events.h"

namespace kova::test {
namespace {

// Starts a host on a store with two imported events, makes four changes through the group API and
// then reads the log back through the event route. SetUpTestSuite prepares that log of six events
// and the tests only read it, so they can run in any order. The parameterised suites inherit the
// same setup, and Lines() turns an answer into short text that can be compared as a whole.
constexpr const char* kEvents = "KOVA.Host.Events";
constexpr const char* kPath = "/api/KOVA.Host.Events/1/list";

// Two imported events (oldest first) under the module's own changes below.
const char kFixture[] = R"json({
  "users": [{"name": "admin", "uid": 0, "description": "", "enabled": true},
            {"name": "Émile", "uid": 1000, "description": "", "enabled": true}],
  "groups": [
    {"name": "administrators", "gid": 0, "description": "", "members": ["admin"]},
    {"name": "users", "gid": 101, "description": "", "members": []}],
  "events": [
    {"event": 293602817, "texts": ["old", "", "", ""]},
    {"event": 999, "texts": ["mystery", "x", "", ""]}]
})json";

class EventsRoute : public SharedHostTest<EventsRoute> {
 public:
  static std::string Fixture() { return kFixture; }

 protected:
  // The module's changes, oldest first: created, renamed, re-described with a
  // text that holds a name, member added.
  static void SetUpTestSuite() {
    // The base setup has to run first, because Change() calls through host_. GoogleTest runs this
    // function once for each suite that inherits it, and the totals of 6 hold only if each suite
    // begins with a fresh store.
    SharedHostTest<EventsRoute>::SetUpTestSuite();
    Change("KOVA.Core.Group", "create", R"({"name": "Staff", "description": ""})");
    Change("KOVA.Core.Group", "set", R"({"name": "Staff", "new_name": "Crew"})");
    Change("KOVA.Core.Group", "set", R"({"name": "Crew", "description": "not for mystery"})");
    Change("KOVA.Core.Group.Member", "add", R"({"group": "Crew", "name": ["Émile"]})");
  }

  // ASSERT_TRUE needs a function that returns void. It leaves only this function when a change
  // fails.
  static void Change(const char* api, const char* method, const char* params) {
    Json::Value answer = host_->Call(api, method, ParseJson(params));
    ASSERT_TRUE(Succeeded(answer)) << method << ": " << answer.toStyledString();
  }

  static Json::Value List(const std::string& params) {
    return host_->Call(kEvents, "list", ParseJson(params));
  }

  // "words: text, text" for each event of a successful answer.
  static std::vector<std::string> Lines(const Json::Value& answer) {
    // The texts come in fixed slots and unused ones are empty. Skipping those turns ["old", "",
    // "", ""] under "group created" into "group created: old".
    std::vector<std::string> lines;
    for (const Json::Value& e : answer["data"]["events"]) {
      std::string line = e["event"].asString() + ":";
      for (const Json::Value& t : e["texts"])
        if (!t.asString().empty()) line += " " + t.asString();
      lines.push_back(line);
    }
    return lines;
  }
};

TEST_F(EventsRoute, RefusesARequestWithoutTheToken) {
  // A missing or wrong token is refused by HTTP status, before there is an API answer to look
  // into. The third request differs only in its token, which shows that path and body were
  // acceptable.
  EXPECT_EQ(host_->Raw("POST", kPath, "{}", "").status, 401);
  EXPECT_EQ(host_->Raw("POST", kPath, "{}", "wrong").status, 401);
  EXPECT_EQ(host_->Raw("POST", kPath, "{}", host_->token()).status, 200);
}

TEST_F(EventsRoute, ListsNewestFirstInWords) {
  Json::Value answer = List("{}");
  ASSERT_TRUE(Succeeded(answer)) << answer.toStyledString();
  // Two imported events and the four changes from SetUpTestSuite.
  EXPECT_EQ(answer["data"]["total"], 6);
  // The four changes come in reverse order of making, then the imported pair, also reversed. Event
  // 999 has no wording of its own, so it appears as its number in hexadecimal: 0x3E7 is 999.
  EXPECT_EQ(Lines(answer), (std::vector<std::string>{
                               "member added: Crew Émile",
                               "group description changed: Crew not for mystery",
                               "group renamed: Staff Crew",
                               "group created: Staff",
                               "event 0x000003E7: mystery x",
                               "group created: old",
                           }));
  const Json::Value& first = answer["data"]["events"][0];
  // JsonCpp returns member names sorted, so this pins the exact set of keys whatever order the
  // host wrote them in.
  EXPECT_EQ(first.getMemberNames(), (std::vector<std::string>{"caller", "event", "texts", "time"}));
  EXPECT_EQ(first["texts"].size(), 4u);
  // The module's changes carry the token's name and their time; the imported
  // ones, made before either was recorded, neither.
  for (Json::ArrayIndex i = 0; i < 6; ++i) {
    // Newest first puts the four changes at 0 to 3 and the imported events at 4 and 5.
    const Json::Value& e = answer["data"]["events"][i];
    SCOPED_TRACE(e.toStyledString());
    if (i < 4) {
      EXPECT_EQ(e["caller"], "admin");
      ASSERT_TRUE(e["time"].isString());
      int64_t ms = 0;
      ASSERT_TRUE(accounts::ParseEventTime(e["time"].asString(), &ms));
      // Parsing and formatting again must give the same text, so the host has to write times in
      // the one form that FormatEventTime produces.
      EXPECT_EQ(accounts::FormatEventTime(ms), e["time"].asString());
    } else {
      // Reading an absent key of a const Json::Value gives null too, so this holds whether the key
      // is left out or sent as null.
      EXPECT_TRUE(e["caller"].isNull());
      EXPECT_TRUE(e["time"].isNull());
    }
  }
}

struct PageCase {
  const char* name;
  const char* params;
  // Counts all events that match the filter, before offset and limit cut the page, so it can be
  // larger than `lines`.
  int total;
  std::vector<std::string> lines;
};

class EventsPage : public EventsRoute, public ::testing::WithParamInterface<PageCase> {};

// In "filtered_page", "crew" matches the member, description and rename events, so the total is 3.
// Offset 1 skips the member event and limit 1 stops after the description event.
TEST_P(EventsPage, AnswersThePageAndTheMatchingTotal) {
  const PageCase& c = GetParam();
  Json::Value answer = List(c.params);
  ASSERT_TRUE(Succeeded(answer)) << answer.toStyledString();
  EXPECT_EQ(answer["data"]["total"], c.total);
  EXPECT_EQ(Lines(answer), c.lines);
}

// The last argument names each test after its case. GoogleTest accepts only letters, digits and
// underscores there, and the names must differ within the suite.
INSTANTIATE_TEST_SUITE_P(
    Cases, EventsPage,
    ::testing::Values(
        PageCase{"second_page", R"({"offset": 2, "limit": 2})", 6,
                 {"group renamed: Staff Crew", "group created: Staff"}},
        PageCase{"past_the_end", R"({"offset": 6, "limit": 2})", 6, {}},
        PageCase{"limit_zero_counts", R"({"limit": 0})", 6, {}},
        // A new name and a user's name are names; a description is not.
        PageCase{"old_and_new_name", R"({"substr": "STAFF"})", 2,
                 {"group renamed: Staff Crew", "group created: Staff"}},
        PageCase{"user_name_folded", R"({"substr": "éMIL"})", 1, {"member added: Crew Émile"}},
        PageCase{"not_in_a_description", R"({"substr": "mystery"})", 1,
                 {"event 0x000003E7: mystery x"}},
        PageCase{"filtered_page", R"({"substr": "crew", "offset": 1, "limit": 1})", 3,
                 {"group description changed: Crew not for mystery"}},
        PageCase{"no_match", R"({"substr": "nobody"})", 0, {}}),
    [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

struct BadCase {
  const char* name;
  const char* params;
};

class EventsBadParam : public EventsRoute, public ::testing::WithParamInterface<BadCase> {};

// The refusal arrives as an API error code inside the answer, unlike the 401 for a bad token.
TEST_P(EventsBadParam, AnswersAParameterError) {
  Json::Value answer = List(GetParam().params);
  EXPECT_FALSE(Succeeded(answer));
  EXPECT_EQ(ErrorCode(answer), 3201) << answer.toStyledString();
}

// Wrong types are refused, not converted: "5" and true are no limits. The value 1001 lies just
// past the upper bound, while a limit of 0 is valid and has its place among the page cases.
INSTANTIATE_TEST_SUITE_P(
    Cases, EventsBadParam,
    ::testing::Values(BadCase{"negative_offset", R"({"offset": -1})"},
                      BadCase{"fractional_offset", R"({"offset": 1.5})"},
                      BadCase{"limit_over_1000", R"({"limit": 1001})"},
                      BadCase{"limit_as_text", R"({"limit": "5"})"},
                      BadCase{"limit_true", R"({"limit": true})"},
                      BadCase{"substr_number", R"({"substr": 5})"},
                      BadCase{"substr_null", R"({"substr": null})"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kova::test
