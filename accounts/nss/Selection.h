// Which local groups and users the export holds, and the reasons for those
// it leaves out. Pure functions over what the store and the machine's files
// hold, so the rules are tested without files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kova/accounts/Nss.h"
#include "nss/MachineFile.h"
#include "nss/Settings.h"

namespace kova::accounts::nss {

struct Member {
  std::string name;  // as stored
  std::string fold;  // its caseless twin
};

struct StoredGroup {
  std::string name;
  uint32_t gid = 0;
  std::vector<Member> members;  // stored order
};

struct StoredUser {
  std::string name;
  uint32_t uid = 0;
};

struct Selection {
  std::string text;  // the whole file
  size_t written = 0;
  size_t members = 0;
  size_t out_of_range = 0;
  std::vector<NssLeftOut> left_out;
};

// Groups with a gid in range, not clashing with the machine's group file by
// name or gid, whose name and members fit the format; members de-duplicated
// without regard to case, first kept.
Selection SelectGroups(const std::vector<StoredGroup>& groups, const MachineEntries& machine,
                       uint32_t gid_min, uint32_t gid_max);

// Users with a uid in range, not clashing with the machine's passwd file,
// whose name fits the format and makes a plain folder name under the homes.
Selection SelectUsers(const std::vector<StoredUser>& users, const MachineEntries& machine,
                      const Settings& settings);

}  // namespace kova::accounts::nss
