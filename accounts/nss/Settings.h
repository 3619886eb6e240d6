// The "nss.*" configuration keys, read for one export: where the export of
// local groups (and, when asked for, users) goes, which numbers it takes, and
// the machine's own files it must not shadow. The keys and their defaults
// live in the table of config/ConfigKeys.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "store/Db.h"
#include "store/Status.h"

namespace kova::accounts::nss {

struct Settings {
  std::string group_file;         // "" turns the export off
  std::string system_group_file;  // the machine's own group file
  uint32_t gid_min = 0;
  uint32_t gid_max = 0;
  bool users = false;
  std::string passwd_file;
  std::string system_passwd_file;
  uint32_t uid_min = 0;
  uint32_t uid_max = 0;
  uint32_t user_gid = 0;  // primary group of every exported user
  std::string home_base;  // a user's home is home_base + "/" + name
  std::string shell;

  bool on() const { return !group_file.empty(); }
};

// Reads and judges every key inside `db` (a caller's transaction sees its
// own writes). A value that cannot be used fails with KLIB_ERR_PARAM and a
// message naming the key; paths must be absolute, numbers whole decimals,
// ranges not reversed, and no export file may be one of the machine's own.
Status ReadSettings(Session* db, Settings* out);

// Only what deciding a new group's number needs: the export file ("" off)
// and the machine's group file. Never judges the other keys, so a bad range
// cannot stop a creation.
Status ReadGidSettings(Session* db, std::string* group_file, std::string* system_group_file);

}  // namespace kova::accounts::nss
