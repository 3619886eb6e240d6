// Inner lookups of groups, users, configuration and state, inside a given
// connection (so a caller's transaction sees its own writes). Names match
// without regard to case through the tables' fold columns.
//
// Each Find returns Ok with *out filled, KLIB_ERR_NOT_FOUND (0x1800) when
// there is no such record, or KLIB_ERR_STORE/KLIB_ERR_LOCK when the store
// fails. *out is written only on success. Not thread-safe per connection: use
// the calling thread's own (store/Db.h Connection).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kova/account.h"
#include "store/Db.h"
#include "store/MemberList.h"
#include "store/Status.h"

namespace kova::accounts {

struct GroupRow {
  int64_t id = 0;  // row id in the group's own table
  std::string name;
  uint32_t gid = 0;
  std::string description;  // "" when absent
  AUTH_TYPE type = AUTH_TYPE_LOCAL;
};

struct UserRow {
  int64_t id = 0;
  std::string name;
  uint32_t uid = 0;
  std::string description;  // local users only; "" otherwise
  bool enabled = true;      // local users only; true otherwise
  std::string real_name;    // domain users only; "" when absent
  AUTH_TYPE type = AUTH_TYPE_LOCAL;
};

// What a Find looks for: a name, matched without regard to case through the
// tables' fold columns, or a number (a gid or a uid).
class Key {
 public:
  static Key Name(const std::string& name);
  static Key Number(uint32_t number);

  bool by_name() const { return by_name_; }
  const std::string& fold() const { return fold_; }
  uint32_t number() const { return number_; }

 private:
  Key(bool by_name, std::string fold, uint32_t number)
      : by_name_(by_name), fold_(std::move(fold)), number_(number) {}
  bool by_name_;
  std::string fold_;
  uint32_t number_;
};

// Every kind of account, which a Find tries in the order local, domain, LDAP.
inline constexpr int kAnyKind = AUTH_TYPE_LOCAL | AUTH_TYPE_DOMAIN | AUTH_TYPE_LDAP;

// The first group or user of the kinds in `kinds` (AUTH_TYPE flags) that
// `key` names. A domain group's or user's name is its full name ("CORP\staff").
Status Find(Session* db, int kinds, const Key& key, GroupRow* out);
Status Find(Session* db, int kinds, const Key& key, UserRow* out);

// The ordered member names of the group `id` of kind `type` (as a GroupRow
// gives them), stored as given, with their positions. Appends to *out.
Status GroupMembers(Session* db, AUTH_TYPE type, int64_t id, MemberList* out);
// The member lists of the groups `ids` of kind `type`, in the order of
// `ids`, each as GroupMembers gives it; read a page's worth at a time.
Status GroupMembersOf(Session* db, AUTH_TYPE type, const std::vector<int64_t>& ids,
                      std::vector<MemberList>* out);

// A configuration value: *found false (and *value untouched) when unset.
Status ReadConfig(Session* db, const std::string& key, std::string* value, bool* found);
// A state flag ("ldap_bound", "domain_joined", "domain_building",
// "trust_domains"); false when unset.
Status ReadState(Session* db, const std::string& key, bool* value);

}  // namespace kova::accounts
