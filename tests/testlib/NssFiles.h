// Reading an exported group or passwd file back the way NSS modules do
// (fgetgrent(3), fgetpwent(3)), and what a store's content should export.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace kova::test {

struct GroupEntry {
  std::string name;
  uint32_t gid = 0;
  std::vector<std::string> members;
  bool operator==(const GroupEntry& o) const {
    return name == o.name && gid == o.gid && members == o.members;
  }
};

// "name:gid:m1,m2" in test failure messages.
void PrintTo(const GroupEntry& e, std::ostream* os);

struct PasswdEntry {
  std::string name;
  uint32_t uid = 0;
  uint32_t gid = 0;
  std::string home;
  std::string shell;
  bool operator==(const PasswdEntry& o) const {
    return name == o.name && uid == o.uid && gid == o.gid && home == o.home && shell == o.shell;
  }
};

void PrintTo(const PasswdEntry& e, std::ostream* os);

// Every entry of the file, in file order, through fgetgrent / fgetpwent.
// ADD_FAILURE when the file cannot be opened.
std::vector<GroupEntry> ReadGroupFile(const std::string& path);
std::vector<PasswdEntry> ReadPasswdFile(const std::string& path);

// The local groups of `store_export` (TempStore::Export()) that an export
// with the default rules holds: gid in [gid_min, gid_max], neither name nor
// gid in `machine_names` / `machine_gids`, members de-duplicated by ASCII
// case (enough for the tests' names), sorted by gid.
std::vector<GroupEntry> ExpectedGroups(const Json::Value& store_export, uint32_t gid_min,
                                       uint32_t gid_max, const std::set<std::string>& machine_names,
                                       const std::set<uint32_t>& machine_gids);

// A group file's whole text, for readers racing a writer.
std::string ReadWhole(const std::string& path);

// Writes `text` to `path` (ADD_FAILURE on error).
void WriteText(const std::string& path, const std::string& text);

}  // namespace kova::test
