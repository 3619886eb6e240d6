// The checker's messages, exclusion groups, the alternative step and the
// parameter error answer with and without "enable_param_debug".
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Entries.h"
#include "JsonText.h"
#include "ParamChecker.h"
#include "SyslogCapture.h"

namespace kova::test {
namespace {

// The checker's messages in the order they were recorded. The "wrong_param" member appears only
// with the first message, so its absence means there are none.
std::vector<std::string> Messages(const ParamChecker& checker) {
  std::vector<std::string> out;
  const Json::Value& errors = checker.errors();
  if (!errors.isMember("wrong_param")) return out;
  for (const Json::Value& m : errors["wrong_param"]) out.push_back(m.asString());
  return out;
}

using Strings = std::vector<std::string>;

// The optional flag matters only when the parameter is missing: ["x"] is refused even when
// optional. Null and 5 pass as strings, while arrays and objects do not.
TEST(ParamChecker, SingleParameter) {
  struct Case {
    const char* params;
    bool optional;
    bool ok;
    Strings messages;
  };
  const Case cases[] = {
      {"{}", true, true, {}},
      {"{}", false, false, {"'name' is necessary"}},
      {R"({"name": "x"})", false, true, {}},
      {R"({"name": null})", false, true, {}},
      {R"({"name": 5})", true, true, {}},
      {R"({"name": ["x"]})", true, false, {"'name' is not String"}},
      {R"({"name": {}})", false, false, {"'name' is not String"}},
      {R"({"other": 1})", false, false, {"'name' is necessary"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    KOVA::APIRequest request(J(c.params));
    KOVA::APIResponse response;
    ParamChecker checker(&request, &response);
    EXPECT_EQ(checker.Check("name", std::make_shared<StringValidator>(), c.optional), c.ok);
    EXPECT_EQ(Messages(checker), c.messages);
    if (c.messages.empty()) {
      // Without a message the errors stay a plain {}, with no empty "wrong_param" array in it.
      EXPECT_EQ(checker.errors(), Json::Value(Json::objectValue));
    }
    // Check only records; the answer is sent by ReportError.
    EXPECT_FALSE(response.IsSet());
  }
}

// A failed check does not stop the checker. Each later call is still judged and adds its message,
// so stopping early is up to the caller.
TEST(ParamChecker, MessagesAccumulateInOrder) {
  KOVA::APIRequest request(J(R"({"gid": -1})"));
  KOVA::APIResponse response;
  ParamChecker checker(&request, &response);
  auto s = std::make_shared<StringValidator>();
  EXPECT_FALSE(checker.Check("name", s, false));
  EXPECT_FALSE(checker.Check("gid", std::make_shared<UIntValidator>(), false));
  EXPECT_TRUE(checker.Check("description", s, true));
  EXPECT_EQ(Messages(checker), (Strings{"'name' is necessary", "'gid' is not UInt"}));
  EXPECT_EQ(checker.errors().getMemberNames(), Strings{"wrong_param"});
}

// Each member present is tested for its type, then the accepted ones are counted. More than one is
// a conflict, even when the group is optional; none is an error only when it is required. {"name":
// "a", "gid": -1} has one accepted member, so no second message follows, yet the check fails for
// the bad gid. {"gid": -1} has none, so a required group gets both messages.
TEST(ParamChecker, ExclusionGroupOfNameAndGid) {
  struct Case {
    const char* params;
    bool optional;
    bool ok;
    Strings messages;
  };
  const Case cases[] = {
      {R"({"name": "a"})", false, true, {}},
      {R"({"gid": 7})", false, true, {}},
      {R"({"name": "a", "gid": 7})", false, false, {"'name,gid' are conflict"}},
      {"{}", false, false, {"One of 'name,gid' is necessary"}},
      {"{}", true, true, {}},
      {R"({"gid": -1})", false, false, {"'gid' is not UInt", "One of 'name,gid' is necessary"}},
      {R"({"gid": -1})", true, false, {"'gid' is not UInt"}},
      {R"({"name": "a", "gid": -1})", false, false, {"'gid' is not UInt"}},
      {R"({"name": [], "gid": "x"})", false, false,
       {"'name' is not String", "'gid' is not UInt", "One of 'name,gid' is necessary"}},
      {R"({"name": "a", "gid": 7})", true, false, {"'name,gid' are conflict"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    KOVA::APIRequest request(J(c.params));
    KOVA::APIResponse response;
    ParamChecker checker(&request, &response);
    ParamGroup group;
    group.Add("name", std::make_shared<StringValidator>());
    group.Add("gid", std::make_shared<UIntValidator>());
    SyslogCapture log;
    EXPECT_EQ(checker.CheckExclusion(group, c.optional), c.ok);
    EXPECT_EQ(Messages(checker), c.messages);
    // Members are judged by the type test alone: no debug line.
    EXPECT_TRUE(log.Lines().empty());
  }
}

// "b" is an array and is refused, and "e" is absent, which leaves a, c and d in conflict. The
// number in "c" counts because it passes as a string.
TEST(ParamChecker, ConflictNamesOnlyTheAcceptedMembers) {
  KOVA::APIRequest request(J(R"({"a": "x", "b": [], "c": 1, "d": "y"})"));
  KOVA::APIResponse response;
  ParamChecker checker(&request, &response);
  ParamGroup group;
  auto s = std::make_shared<StringValidator>();
  for (const char* name : {"a", "b", "c", "d", "e"}) group.Add(name, s);
  EXPECT_FALSE(checker.CheckExclusion(group, false));
  EXPECT_EQ(Messages(checker), (Strings{"'b' is not String", "'a,c,d' are conflict"}));
}

// A refused Add changes neither list. Names and validators are matched by position, so an entry in
// only one of them would shift all that follow.
TEST(ParamGroup, AddRefusesEmptyNameAndNullValidator) {
  ParamGroup group;
  EXPECT_FALSE(group.Add("", std::make_shared<StringValidator>()));
  EXPECT_FALSE(group.Add("name", nullptr));
  EXPECT_TRUE(group.names().empty());
  EXPECT_TRUE(group.validators().empty());
  auto s = std::make_shared<StringValidator>();
  EXPECT_TRUE(group.Add("name", s));
  EXPECT_TRUE(group.Add("gid", s));
  EXPECT_EQ(group.names(), J(R"(["name", "gid"])"));
  ASSERT_EQ(group.validators().size(), 2u);
  EXPECT_EQ(group.validators()[1], s);
  // s itself and the two entries added above make 1 + 2 = 3.
  EXPECT_EQ(s.use_count(), 3);  // the group holds its own references
}

// The scalar check first; only when it fails, the array check of the same kind.
bool Alternative(ParamChecker& checker, const std::string& name) {
  // Both steps are optional, so an absent parameter already passes the first one and leaves no
  // message.
  return checker.Check(name, std::make_shared<StringValidator>(), true) ||
         checker.Check(name, std::make_shared<ArrayValidator<StringValidator>>(), true);
}

// The return value and the messages can disagree: ["a", "b"] passes in the second step, but the
// first step's "'name' is not String" stays recorded. Callers must go by the result and not by
// whether errors() is empty. A bad element, as in ["a", {}], is reported as "not Array" for the
// whole parameter.
TEST(ParamChecker, AlternativeStepLeavesBothMessages) {
  struct Case {
    const char* params;
    bool ok;
    Strings messages;
  };
  const Case cases[] = {
      {R"({"name": "a"})", true, {}},
      {R"({"name": ["a", "b"]})", true, {"'name' is not String"}},
      {R"({"name": {}})", false, {"'name' is not String", "'name' is not Array"}},
      {R"({"name": ["a", {}]})", false, {"'name' is not String", "'name' is not Array"}},
      {"{}", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    KOVA::APIRequest request(J(c.params));
    KOVA::APIResponse response;
    ParamChecker checker(&request, &response);
    EXPECT_EQ(Alternative(checker, "name"), c.ok);
    EXPECT_EQ(Messages(checker), c.messages);
  }
}

// Only the JSON value true and the exact string "true" turn the details on; 1 and "TRUE" do not.
// When they are on, the messages are sent as the data of a successful answer, so the given code is
// not seen. Otherwise the answer is a failure with the code and no data.
TEST(ParamChecker, ReportErrorHonoursEnableParamDebug) {
  struct Case {
    const char* debug;  // the value of "enable_param_debug", null for absent
    bool shown;
  };
  const Case cases[] = {
      {"true", true},     {"\"true\"", true},  {"false", false}, {"\"false\"", false},
      {nullptr, false},   {"1", false},        {"\"TRUE\"", false}, {"\"yes\"", false},
      {"[true]", false},  {"{}", false},       {"null", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.debug ? c.debug : "(absent)");
    Json::Value params(Json::objectValue);
    // With no value given the key is left out altogether, which is a different case from the
    // "null" entry, where it is present.
    if (c.debug) params["enable_param_debug"] = J(c.debug);
    KOVA::APIRequest request(params);
    KOVA::APIResponse response;
    ParamChecker checker(&request, &response);
    EXPECT_FALSE(checker.Check("name", std::make_shared<StringValidator>(), false));
    checker.ReportError(3201);
    ASSERT_TRUE(response.IsSet());
    if (c.shown) {
      EXPECT_TRUE(response.IsSuccess());
      EXPECT_EQ(response.Data(), J(R"({"wrong_param": ["'name' is necessary"]})"));
    } else {
      EXPECT_FALSE(response.IsSuccess());
      EXPECT_EQ(response.Code(), 3201);
      EXPECT_TRUE(response.Data().isNull());
    }
  }
}

// No check has failed here: ReportError does not need a recorded message and passes on whatever
// code it is given.
TEST(ParamChecker, ReportErrorSendsTheGivenCode) {
  KOVA::APIRequest request(J("{}"));
  KOVA::APIResponse response;
  ParamChecker checker(&request, &response);
  checker.ReportError(3299);
  EXPECT_FALSE(response.IsSuccess());
  EXPECT_EQ(response.Code(), 3299);
}

// Real entries: the first failed step ends the checking phase, so later
// parameters leave no message, and no handler (no store, no lock) is reached.
TEST(ParamChecker, EntriesStopAtTheFirstFailedStep) {
  struct Case {
    APIEntryFunc entry;
    const char* params;
    const char* data;
  };
  // Each request has a second bad parameter or leaves one out, and just the first failed step is
  // listed. In the GroupSet case the conflict of name and gid ends the checks, so the bad
  // "new_name" goes unmentioned.
  const Case cases[] = {
      {GroupCreate_v1, R"({"name": ["a"], "description": []})",
       R"({"wrong_param": ["'name' is not String"]})"},
      {GroupCreate_v1, R"({"description": []})", R"({"wrong_param": ["'name' is necessary"]})"},
      {GroupSet_v1, R"({"name": "a", "gid": 1, "new_name": {}})",
       R"({"wrong_param": ["'name,gid' are conflict"]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    // Each request runs twice: with the details shown, to see which step failed, and without them,
    // to see the plain 3201 that callers normally get.
    for (bool debug : {true, false}) {
      Json::Value params = J(c.params);
      params["enable_param_debug"] = debug;
      KOVA::APIRequest request(params);
      KOVA::APIResponse response;
      c.entry(&request, &response);
      ASSERT_TRUE(response.IsSet());
      if (debug) {
        EXPECT_TRUE(response.IsSuccess());
        EXPECT_EQ(response.Data(), J(c.data));
      } else {
        EXPECT_FALSE(response.IsSuccess());
        EXPECT_EQ(response.Code(), 3201);
        EXPECT_TRUE(response.Data().isNull());
      }
    }
  }
}

// Nothing is converted by truthiness: the number 1, the string "1" and an array holding true are
// all false. No input is an error, so a misspelled flag quietly counts as off.
TEST(ParamChecker, ConvertToBool) {
  struct Case {
    const char* json;
    bool value;
  };
  const Case cases[] = {
      {"true", true},   {"false", false},  {"\"true\"", true}, {"\"false\"", false},
      {"\"TRUE\"", false}, {"\"1\"", false}, {"1", false},      {"0", false},
      {"null", false},  {"[true]", false}, {"{\"a\": true}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(ParamChecker::ConvertToBool(J(c.json)), c.value);
  }
}

}  // namespace
}  // namespace kova::test
