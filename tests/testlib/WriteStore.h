// What the group writes leave in the store, read back through the exported
// content: events as compact lines, reloads as their service types, local
// groups by name.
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

#include "Host.h"
#include "TempStore.h"

// A namespace of their own: other test files of this program have helpers
// of the same names.
namespace kova::test::writes {

using Lines = std::vector<std::string>;

// "0x11800601 staff|||" for KOVALogSet1(2, 1, 0x11800601, "staff", "", "", "");
// a facility/level other than 2/1 (exported only then) shows in front.
inline std::string EventLine(const Json::Value& e) {
  char number[16];
  std::snprintf(number, sizeof number, "0x%08X", e["event"].asUInt());
  std::string line;
  if (e.isMember("facility") || e.isMember("level"))
    line += std::to_string(e["facility"].asInt()) + "/" + std::to_string(e["level"].asInt()) + " ";
  line += number;
  line += " ";
  for (Json::ArrayIndex i = 0; i < e["texts"].size(); ++i)
    line += (i ? "|" : "") + e["texts"][i].asString();
  return line;
}

inline Lines Events(const Json::Value& content) {
  Lines out;
  for (const Json::Value& e : content["events"]) out.push_back(EventLine(e));
  return out;
}

inline std::vector<int> Reloads(const Json::Value& content) {
  std::vector<int> out;
  for (const Json::Value& r : content["reloads"]) out.push_back(r["type"].asInt());
  return out;
}

// The exported local group named exactly `name`; null when absent.
inline Json::Value FindGroup(const Json::Value& content, const std::string& name) {
  for (const Json::Value& g : content["groups"])
    if (g["name"].asString() == name) return g;
  return Json::Value();
}

inline Lines GroupNames(const Json::Value& content) {
  Lines out;
  for (const Json::Value& g : content["groups"]) out.push_back(g["name"].asString());
  return out;
}

// The data of a successful answer; ADD_FAILURE when it is not one.
inline Json::Value Data(const Json::Value& answer) {
  if (!Succeeded(answer)) ADD_FAILURE() << "not a success: " << answer.toStyledString();
  return answer["data"];
}

// Holds the group lock of a store's root, shared, as a reader in another
// process would; writers then time out with 3202.
class HeldGroupLock {
 public:
  explicit HeldGroupLock(const TempStore& store) {
    const std::string dir = store.root() + "/tmp";
    ::mkdir(dir.c_str(), 0700);
    fd_ = ::open((dir + "/grouplock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::flock(fd_, LOCK_SH), 0);
  }
  ~HeldGroupLock() {
    if (fd_ >= 0) ::close(fd_);  // close() drops the flock
  }
  HeldGroupLock(const HeldGroupLock&) = delete;
  HeldGroupLock& operator=(const HeldGroupLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace kova::test::writes
