// Local users, kept from the kova-accounts tool (the web API manages groups
// only). Each change is one transaction on the store in force (Setup.h);
// a refused or failed change leaves the store as it was.
//
// Each returns 0, or a library error number with a message in *error:
// KLIB_ERR_BAD_NAME for a name the rules refuse, KLIB_ERR_EXISTS for a name or
// uid in use, KLIB_ERR_NOT_FOUND for no such user, KLIB_ERR_PARAM for a change
// refused (deleting "admin", leaving no valid administrator), KLIB_ERR_STORE
// or KLIB_ERR_LOCK when the store fails. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kova::accounts {

struct LocalUser {
  std::string name;
  uint32_t uid = 0;
  std::string description;
  bool enabled = true;
};

// What a change sets; what is absent stays.
struct LocalUserChange {
  std::optional<uint32_t> uid;
  std::optional<std::string> description;
  std::optional<bool> enabled;
};

// The lowest uid handed out when none is asked for.
inline constexpr uint32_t kFirstLocalUid = 1000;

// Adds `user`; without `uid`, the lowest free one from kFirstLocalUid up.
// *assigned (may be null) gets the uid stored. Names follow the local group
// name rules ("users" is a fine user name).
int AddLocalUser(const std::string& name, std::optional<uint32_t> uid,
                 const std::string& description, bool enabled, uint32_t* assigned,
                 std::string* error);

// Changes the user `name` (caseless). Disabling the last valid administrator
// is refused.
int SetLocalUser(const std::string& name, const LocalUserChange& change, std::string* error);

// Deletes the user `name` (caseless) and its rows in local groups' member
// lists. "admin" and the last valid administrator are refused.
int DeleteLocalUser(const std::string& name, std::string* error);

// Every local user in caseless name order.
int ListLocalUsers(std::vector<LocalUser>* out, std::string* error);

}  // namespace kova::accounts
