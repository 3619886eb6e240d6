// `nss export` and `nss status`: the group file the machine reads.
#include <json/writer.h>

#include <iostream>

#include "Commands.h"
#include "kova/accounts/Nss.h"

namespace kova::cli {

namespace {

// Names may hold anything: quoted and escaped as JSON strings.
std::string Quoted(const std::string& text) { return Json::valueToQuotedString(text.c_str()); }

// The left-out list is printed before the return code is looked at, so entries collected by a
// failing export are still shown.
int NssExport(std::string* error) {
  kova::accounts::NssReport report;
  int rc = kova::accounts::ExportNss(&report, error);
  for (const kova::accounts::NssLeftOut& l : report.left_out)
    std::cout << "left out " << l.kind << " " << Quoted(l.name) << " ("
              << (l.kind == "user" ? "uid " : "gid ") << l.id << "): " << l.reason << "\n";
  if (rc != 0) return StatusFor(rc);
  // A zero return code does not yet mean a file was written: with the export switched off, the
  // report says so and the command ends with kBadInput instead of claiming success.
  if (!report.on) {
    *error = "nss.group_file is empty: the export is off";
    return kBadInput;
  }
  std::cout << "wrote " << report.groups << " groups with " << report.members << " members to "
            << report.group_file << "\n";
  if (report.users)
    std::cout << "wrote " << report.users_written << " users to " << report.passwd_file << "\n";
  std::cout.flush();
  // Output is buffered, so a full disk or closed pipe may only show at the flush; the stream is
  // tested after it.
  return std::cout ? 0 : kStoreFailed;
}

int NssStatus(std::string* error) {
  std::string json;
  if (int rc = kova::accounts::NssStatusJson(&json, error)) return StatusFor(rc);
  std::cout << json;
  std::cout.flush();
  return std::cout ? 0 : kStoreFailed;
}

}  // namespace

int NssCommand(const StoreAccess& store, const Args& args, std::string* error) {
  if (args.size() != 1 || (args[0] != "export" && args[0] != "status")) {
    *error = "nss needs export or status";
    return kUsageError;
  }
  // The false keeps a mistyped store path from being made into a new store.
  if (int status = store.Open(false, error)) return status;
  return args[0] == "export" ? NssExport(error) : NssStatus(error);
}

}  // namespace kova::cli
