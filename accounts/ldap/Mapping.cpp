#include "ldap/Mapping.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "kova/klib_error.h"
#include "names/Fold.h"
#include "names/NameRules.h"

namespace kova::accounts {

namespace {

// How deep member groups are followed below the group itself.
constexpr int kMaxNesting = 3;

// Decimal 0..4294967294 (4294967295 means "no number" to the library).
bool ParseNumber(const std::string& text, uint32_t* out) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  if (n >= 0xFFFFFFFFull) return false;
  *out = static_cast<uint32_t>(n);
  return true;
}

// The part before "@" follows the local name rules; "users" is reserved only
// among local groups.
bool NameFits(const std::string& name) {
  Status s = CheckLocalGroupName(name);
  return s.ok() || s.number() == KLIB_ERR_RESERVED;
}

// The first RDN's value when it is uid=VALUE: the name a member DN outside
// the users read still stands for.
std::string UidOfDn(const std::string& dn_key) {
  if (dn_key.compare(0, 4, "uid=") != 0) return "";
  size_t end = dn_key.find(',');
  std::string value = dn_key.substr(4, end == std::string::npos ? std::string::npos : end - 4);
  return value.find('\\') == std::string::npos ? value : "";
}

class Mapper {
 public:
  Mapper(const MappingRules& rules, DirectoryContent* out) : rules_(rules), out_(out) {}

  // Keeps the entries that have a usable name and number, unique in both.
  std::vector<const RawEntry*> Admit(const std::vector<const RawEntry*>& entries, const char* kind,
                                     const char* name_attr, const char* number_attr) {
    std::vector<const RawEntry*> admitted;
    admitted.reserve(entries.size());
    std::unordered_set<std::string> names(entries.size() * 2);
    std::unordered_set<uint32_t> numbers(entries.size() * 2);
    for (const RawEntry* entry : entries) {
      const RawEntry& e = *entry;
      uint32_t number = 0;
      std::string why;
      if (e.name.empty()) why = std::string("no ") + name_attr;
      else if (!NameFits(e.name)) why = std::string("a ") + name_attr + " the store cannot hold";
      else if (e.number.empty()) why = std::string("no ") + number_attr;
      else if (!ParseNumber(e.number, &number)) why = std::string("a ") + number_attr + " that is not a number";
      else if (!numbers.insert(number).second) why = std::string("a duplicate ") + number_attr + " " + e.number;
      else if (!names.insert(Fold(e.name)).second) why = std::string("a duplicate ") + name_attr + " " + e.name;
      if (!why.empty()) {
        out_->skipped.push_back(std::string(kind) + " " + e.dn + ": " + why);
        continue;
      }
      admitted.push_back(entry);
    }
    return admitted;
  }

  CacheEntry Row(const RawEntry& e) const {
    CacheEntry row;
    row.uuid = e.uuid;
    row.name = Qualified(e.name);
    row.fold = Fold(row.name);
    ParseNumber(e.number, &row.number);
    row.description = e.description;
    return row;
  }

  void IndexForMembers(const std::vector<RawEntry>& groups, const std::vector<RawEntry>& users) {
    if (!rules_.rfc2307bis) return;
    for (const RawEntry& u : users)
      if (!u.name.empty()) user_by_dn_.emplace(u.dn_key, u.name);
    for (const RawEntry& g : groups) group_by_dn_.emplace(g.dn_key, &g);
  }

  std::vector<std::string> Members(const RawEntry& group) const {
    std::vector<std::string> names;
    names.reserve(group.member_uids.size() + group.member_dns.size());
    Seen seen;
    std::unordered_map<const RawEntry*, int> reached;
    if (rules_.rfc2307bis) reached.emplace(&group, 0);
    Collect(group, 0, &reached, &names, &seen);
    return names;
  }

 private:
  std::string Qualified(const std::string& name) const { return name + "@" + rules_.domain; }

  // A member whose name the store could not hold as a group's name is left
  // out: member lists are written into the group file as they are.
  // The folded names a group has so far: a scan while few (most groups),
  // a hash set beyond.
  class Seen {
   public:
    bool Insert(std::string fold) {
      if (set_.empty() && few_.size() < 16) {
        for (const std::string& f : few_)
          if (f == fold) return false;
        few_.push_back(std::move(fold));
        return true;
      }
      if (set_.empty()) set_.insert(few_.begin(), few_.end());
      return set_.insert(std::move(fold)).second;
    }

   private:
    std::vector<std::string> few_;
    std::unordered_set<std::string> set_;
  };

  void Add(const std::string& bare, std::vector<std::string>* names, Seen* seen) const {
    if (bare.empty() || !NameFits(bare)) return;
    std::string name = Qualified(bare);
    if (seen->Insert(Fold(name))) names->push_back(std::move(name));
  }

  // `reached` holds the least depth each group was expanded at: a group is
  // expanded again only from higher up, so cycles end and shared subgroups
  // cost little.
  void Collect(const RawEntry& group, int depth, std::unordered_map<const RawEntry*, int>* reached,
               std::vector<std::string>* names, Seen* seen) const {
    for (const std::string& uid : group.member_uids) Add(uid, names, seen);
    if (!rules_.rfc2307bis) return;
    for (const std::string& dn : group.member_dns) {
      auto user = user_by_dn_.find(dn);
      if (user != user_by_dn_.end()) {
        Add(user->second, names, seen);
        continue;
      }
      auto nested = group_by_dn_.find(dn);
      if (nested != group_by_dn_.end()) {
        const RawEntry* inner = nested->second;
        if (depth + 1 > kMaxNesting) continue;
        auto it = reached->find(inner);
        if (it != reached->end() && it->second <= depth + 1) continue;
        (*reached)[inner] = depth + 1;
        Collect(*inner, depth + 1, reached, names, seen);
        continue;
      }
      Add(UidOfDn(dn), names, seen);
    }
  }

  const MappingRules& rules_;
  DirectoryContent* out_;
  std::unordered_map<std::string, std::string> user_by_dn_;
  std::unordered_map<std::string, const RawEntry*> group_by_dn_;
};

// The entries in DN order (by key when there are keys), without moving them.
std::vector<const RawEntry*> InDnOrder(const std::vector<RawEntry>& entries) {
  std::vector<const RawEntry*> order;
  order.reserve(entries.size());
  for (const RawEntry& e : entries) order.push_back(&e);
  std::sort(order.begin(), order.end(), [](const RawEntry* a, const RawEntry* b) {
    return a->dn_key != b->dn_key ? a->dn_key < b->dn_key : a->dn < b->dn;
  });
  return order;
}

}  // namespace

DirectoryContent MapEntries(const std::vector<RawEntry>& groups, const std::vector<RawEntry>& users,
                            const MappingRules& rules) {
  DirectoryContent out;
  Mapper mapper(rules, &out);
  mapper.IndexForMembers(groups, users);
  std::vector<const RawEntry*> admitted_users = mapper.Admit(InDnOrder(users), "user", "uid", "uidNumber");
  std::vector<const RawEntry*> admitted_groups = mapper.Admit(InDnOrder(groups), "group", "cn", "gidNumber");
  out.users.reserve(admitted_users.size());
  out.groups.reserve(admitted_groups.size());
  for (const RawEntry* u : admitted_users) out.users.push_back(mapper.Row(*u));
  for (const RawEntry* g : admitted_groups) {
    CacheEntry row = mapper.Row(*g);
    row.members = mapper.Members(*g);
    out.groups.push_back(std::move(row));
  }
  return out;
}

}  // namespace kova::accounts
