// The export of local groups (and, when "nss.users" is true, local users) in
// the system's group and passwd file formats, for Debian's libnss-extrausers:
// with "group: files extrausers" in nsswitch.conf every program on the
// machine sees them. Configured by the "nss.*" keys; off while
// "nss.group_file" is empty.
//
// The library exports on its own after every committed reload of service
// type 8; these are for the host's start and for kova-accounts. Thread-safe;
// exports from every thread and process of one export file take turns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kova::accounts {

// A group or user that the export leaves out, and why.
struct NssLeftOut {
  std::string kind;  // "group" or "user"
  std::string name;
  uint32_t id = 0;   // gid or uid
  std::string reason;
};

// One export: what it wrote and what it left out.
struct NssReport {
  bool on = false;   // false: "nss.group_file" is empty and nothing was written
  bool ok = false;   // every file was written
  std::string time;  // UTC, "2026-12-24T00:00:00.000Z"
  std::string error; // why it failed, "" when ok
  std::string group_file;
  size_t groups = 0;        // groups written
  size_t members = 0;       // member names written
  size_t out_of_range = 0;  // local groups outside nss.gid_min..nss.gid_max
  bool users = false;       // "nss.users"
  std::string passwd_file;
  size_t users_written = 0;
  size_t users_out_of_range = 0;
  std::vector<NssLeftOut> left_out;
};

// Writes the export now from the store's current content and records its
// report in the store. 0 when written or off; otherwise a library error
// number, with the reason in *error and in the recorded report. Either
// pointer may be null.
int ExportNss(NssReport* report, std::string* error);

// The last recorded report as JSON ({"exported": false} when none was).
int NssStatusJson(std::string* json, std::string* error);

}  // namespace kova::accounts
