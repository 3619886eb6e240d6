#include "nss/Selection.h"

#include <json/writer.h>

#include <string_view>
#include <unordered_set>

#include "nss/Format.h"

namespace kova::accounts::nss {

namespace {

// Outside text inside a reason: quoted and escaped, so a line break in a
// name never breaks a line of a report.
std::string Quoted(const std::string& text) { return Json::valueToQuotedString(text.c_str()); }

std::string WhatIsUnfit(char c) {
  switch (c) {
    case ':': return "holds a colon";
    case ',': return "holds a comma";
    case '\n': return "holds a line break";
    case '\0': return "holds a NUL character";
    default: return "is empty";
  }
}

// Why an entry of this name and number would be hidden by the machine's
// file, or "" when it would not.
std::string Clash(const std::string& name, uint32_t id, const char* id_word,
                  const MachineEntries& machine) {
  auto by_name = machine.by_name.find(name);
  if (by_name != machine.by_name.end())
    return "the name is in " + machine.path + " with " + id_word + " " +
           std::to_string(by_name->second);
  auto by_id = machine.by_id.find(id);
  if (by_id != machine.by_id.end())
    return std::string("the ") + id_word + " is " + Quoted(by_id->second) + " in " + machine.path;
  return std::string();
}

// Why a group's name or members cannot be written, or "".
std::string Unfit(const StoredGroup& g) {
  if (char c = UnfitCharacter(g.name)) return "the name " + WhatIsUnfit(c);
  for (const Member& m : g.members)
    if (char c = UnfitCharacter(m.name)) return "member " + Quoted(m.name) + " " + WhatIsUnfit(c);
  return std::string();
}

// The members, each caseless name once, the first kept. A set of its own
// per group: clearing one shared set costs its largest size every time.
void Deduplicate(const std::vector<Member>& members, std::vector<const std::string*>* out) {
  out->clear();
  constexpr size_t kScanUpTo = 8;
  if (members.size() <= kScanUpTo) {
    for (size_t i = 0; i < members.size(); ++i) {
      size_t j = 0;
      while (j < i && members[j].fold != members[i].fold) ++j;
      if (j == i) out->push_back(&members[i].name);
    }
    return;
  }
  std::unordered_set<std::string_view> seen(members.size() * 2);
  for (const Member& m : members)
    if (seen.insert(m.fold).second) out->push_back(&m.name);
}

}  // namespace

Selection SelectGroups(const std::vector<StoredGroup>& groups, const MachineEntries& machine,
                       uint32_t gid_min, uint32_t gid_max) {
  Selection out;
  std::vector<const std::string*> members;
  for (const StoredGroup& g : groups) {
    if (g.gid < gid_min || g.gid > gid_max) {
      ++out.out_of_range;
      continue;
    }
    std::string reason = Clash(g.name, g.gid, "gid", machine);
    if (reason.empty()) reason = Unfit(g);
    if (!reason.empty()) {
      out.left_out.push_back(NssLeftOut{"group", g.name, g.gid, reason});
      continue;
    }
    Deduplicate(g.members, &members);
    AppendGroupLine(g.name, g.gid, members, &out.text);
    ++out.written;
    out.members += members.size();
  }
  return out;
}

Selection SelectUsers(const std::vector<StoredUser>& users, const MachineEntries& machine,
                      const Settings& settings) {
  Selection out;
  for (const StoredUser& u : users) {
    if (u.uid < settings.uid_min || u.uid > settings.uid_max) {
      ++out.out_of_range;
      continue;
    }
    std::string reason = Clash(u.name, u.uid, "uid", machine);
    if (reason.empty()) {
      if (char c = UnfitCharacter(u.name)) reason = "the name " + WhatIsUnfit(c);
    }
    // The name is also the last part of the home folder.
    if (reason.empty() && (u.name == "." || u.name == ".." || u.name.find('/') != std::string::npos))
      reason = "the name cannot be a folder name";
    if (!reason.empty()) {
      out.left_out.push_back(NssLeftOut{"user", u.name, u.uid, reason});
      continue;
    }
    AppendPasswdLine(u.name, u.uid, settings.user_gid, settings.home_base, settings.shell,
                     &out.text);
    ++out.written;
  }
  return out;
}

}  // namespace kova::accounts::nss
