// Helpers of the member tests: what a member change leaves in the exported
// store, and lock files held the way another process would hold them.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <json/value.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "FileLocks.h"
#include "Host.h"
#include "TempStore.h"

namespace kova::test::members {

using Lines = std::vector<std::string>;

inline const char kMemberApi[] = "KOVA.Core.Group.Member";

// The stored member list of the local group named exactly `group`.
inline Lines StoredMembers(const Json::Value& content, const std::string& group) {
  for (const Json::Value& g : content["groups"]) {
    if (g["name"] != group) continue;
    Lines out;
    for (const Json::Value& m : g["members"]) out.push_back(m.asString());
    return out;
  }
  ADD_FAILURE() << "no group " << group;
  return {};
}

inline std::string Text(const Json::Value& v) { return v.isString() ? v.asString() : ""; }

// "0x11800800 staff bob" for KOVALogSet1(2, 1, 0x11800800, "staff", "bob", "", "");
// other facilities, levels or texts show too.
inline Lines EventLines(const Json::Value& content) {
  Lines out;
  for (const Json::Value& e : content["events"]) {
    char number[16];
    std::snprintf(number, sizeof number, "0x%08X", e["event"].asUInt());
    std::string t[4];
    for (int i = 0; i < 4; ++i) {
      t[i] = e.isMember("texts") ? Text(e["texts"][i]) : Text(e["t" + std::to_string(i + 1)]);
    }
    std::string line = number;
    // The export names facility and level only when they are not (2, 1).
    if (e.isMember("facility") || e.isMember("level"))
      line = std::to_string(e.get("facility", 2).asInt()) + "/" +
             std::to_string(e.get("level", 1).asInt()) + " " + line;
    line += " " + t[0] + " " + t[1];
    if (!t[2].empty() || !t[3].empty()) line += " " + t[2] + "|" + t[3];
    out.push_back(line);
  }
  return out;
}

inline std::vector<int> ReloadTypes(const Json::Value& content) {
  std::vector<int> out;
  for (const Json::Value& r : content["reloads"]) out.push_back(r["type"].asInt());
  return out;
}

// "<root>/tmp/<name>", the folder made when missing.
inline std::string LockPath(const TempStore& store, const std::string& name) {
  const std::string dir = store.root() + "/tmp";
  ::mkdir(dir.c_str(), 0700);
  return dir + "/" + name;
}


// One member change and what it must leave: the answer's code, the stored
// members of `group` afterwards, and the events (one reload of type 8 after
// them when there are any, none otherwise).
struct ChangeCase {
  const char* params;
  int code;
  const char* group;
  Lines members;
  Lines events;
};

// Runs each case on a store freshly imported from `fixture`.
inline void RunChangeCases(Host& host, TempStore& store, const std::string& fixture,
                           const char* method, const std::vector<ChangeCase>& cases) {
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(std::string(method) + " " + c.params);
    store.Import(fixture);
    const Json::Value answer = host.Call(kMemberApi, method, ParseJson(c.params));
    if (c.code == 3200) {
      EXPECT_EQ(answer, ParseJson(R"({"success": true, "data": {}})"));
    } else {
      EXPECT_FALSE(Succeeded(answer));
      EXPECT_EQ(ErrorCode(answer), c.code);
    }
    const Json::Value content = store.Export();
    EXPECT_EQ(StoredMembers(content, c.group), c.members);
    EXPECT_EQ(EventLines(content), c.events);
    EXPECT_EQ(ReloadTypes(content), c.events.empty() ? std::vector<int>{} : std::vector<int>{8});
    EXPECT_TRUE(LockIsFree(LockPath(store, "userlock")));
  }
}

}  // namespace kova::test::members
