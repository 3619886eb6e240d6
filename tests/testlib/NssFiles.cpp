/*
 * Turns group and passwd files into entries that tests can compare, and works out from a store's
 * JSON export which groups such a file should hold. Both readers open the file through one helper,
 * so a file that cannot be opened gives a test failure and an empty list. The entries own copies
 * of their strings and outlive the file.
 */
#include "NssFiles.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

namespace kova::test {

namespace {

struct FileClose {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileClose>;

File Open(const std::string& path) {
  File f(std::fopen(path.c_str(), "r"));
  if (!f) ADD_FAILURE() << "cannot open " << path;
  return f;
}

std::string Lower(std::string s) {
  // tolower is undefined for negative values other than EOF, which a signed char holds for bytes
  // above 0x7f; hence the cast.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

void PrintTo(const GroupEntry& e, std::ostream* os) {
  *os << e.name << ":" << e.gid << ":";
  for (size_t i = 0; i < e.members.size(); ++i) *os << (i ? "," : "") << e.members[i];
}

void PrintTo(const PasswdEntry& e, std::ostream* os) {
  *os << e.name << ":" << e.uid << ":" << e.gid << ":" << e.home << ":" << e.shell;
}

std::vector<GroupEntry> ReadGroupFile(const std::string& path) {
  std::vector<GroupEntry> out;
  File f = Open(path);
  if (!f) return out;
  while (struct group* g = fgetgrent(f.get())) {
    // fgetgrent returns static storage that its next call overwrites, so name and members are
    // copied before the loop goes on.
    GroupEntry e{g->gr_name, g->gr_gid, {}};
    for (char** m = g->gr_mem; m && *m; ++m) e.members.push_back(*m);
    out.push_back(e);
  }
  return out;
}

std::vector<PasswdEntry> ReadPasswdFile(const std::string& path) {
  std::vector<PasswdEntry> out;
  File f = Open(path);
  if (!f) return out;
  while (struct passwd* p = fgetpwent(f.get()))
    out.push_back(PasswdEntry{p->pw_name, p->pw_uid, p->pw_gid, p->pw_dir, p->pw_shell});
  return out;
}

std::vector<GroupEntry> ExpectedGroups(const Json::Value& store_export, uint32_t gid_min,
                                       uint32_t gid_max, const std::set<std::string>& machine_names,
                                       const std::set<uint32_t>& machine_gids) {
  std::vector<GroupEntry> out;
  for (const Json::Value& g : store_export["groups"]) {
    GroupEntry e{g["name"].asString(), g["gid"].asUInt(), {}};
    if (e.gid < gid_min || e.gid > gid_max) continue;
    if (machine_names.count(e.name) || machine_gids.count(e.gid)) continue;
    // `seen` holds lowered names while the entry keeps the first spelling: Bob, bob, Eve gives
    // Bob, Eve.
    std::set<std::string> seen;
    for (const Json::Value& m : g["members"])
      if (seen.insert(Lower(m.asString())).second) e.members.push_back(m.asString());
    out.push_back(e);
  }
  // Entries compare as ordered lists, so the order must not depend on that of the export.
  std::sort(out.begin(), out.end(),
            [](const GroupEntry& a, const GroupEntry& b) { return a.gid < b.gid; });
  return out;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

}  // namespace kova::test
