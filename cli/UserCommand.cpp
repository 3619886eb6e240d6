// `user add|set|del|list`: the local users (the web API manages groups only).
#include <json/value.h>
#include <json/writer.h>

#include <iostream>
#include <optional>

#include "Commands.h"
#include "kova/accounts/Users.h"
#include "kova/klib_error.h"

namespace kova::cli {

namespace {

// Takes plain decimal digits only: a sign, a space or a hex prefix is refused. *out is written
// only on success.
bool ParseUid(const std::string& text, uint32_t* out) {
  // The largest allowed uid has ten digits. The cap also keeps v at 9999999999 or less, so the sum
  // below cannot overflow 64 bits. Leading zeros count towards the length.
  if (text.empty() || text.size() > 10) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  // 4294967295 is left out because it equals (uid_t)-1, which calls such as chown read as "leave
  // unchanged".
  if (v > 4294967294u) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// Refused changes exit 2; a store that fails exits 1.
int UserStatus(int rc) {
  return rc == KLIB_ERR_STORE || rc == KLIB_ERR_LOCK || rc == KLIB_ERR_NOMEM ? kStoreFailed
                                                                             : kBadInput;
}

// The options of add and set after the name; `set` also takes --enabled.
bool ParseChange(const Args& args, bool set, kova::accounts::LocalUserChange* change,
                 std::string* error) {
  // args[0] is the verb and args[1] the name, so options start at index 2. When an option is
  // repeated, the last one wins.
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // For add, --enabled fails this test and ends as an unknown option below.
    if (arg == "--disabled" || (set && arg == "--enabled")) {
      change->enabled = arg == "--enabled";
      continue;
    }
    if (arg != "--uid" && arg != "--description") {
      *error = "user " + args[0] + ": unknown option " + arg;
      return false;
    }
    if (i + 1 >= args.size()) {
      *error = "user " + args[0] + ": " + arg + " needs a value";
      return false;
    }
    // Stepping i here keeps the loop from reading the value as an option. The value is taken as it
    // stands: `--description --disabled` sets the text "--disabled" and disables nobody.
    const std::string& value = args[++i];
    if (arg == "--description") {
      change->description = value;
      continue;
    }
    uint32_t uid = 0;
    if (!ParseUid(value, &uid)) {
      *error = "user " + args[0] + ": --uid wants a whole number from 0 to 4294967294";
      return false;
    }
    change->uid = uid;
  }
  return true;
}

int List(bool json, std::string* error) {
  std::vector<kova::accounts::LocalUser> users;
  if (int rc = kova::accounts::ListLocalUsers(&users, error)) return UserStatus(rc);
  if (json) {
    Json::Value out(Json::arrayValue);
    for (const auto& u : users) {
      Json::Value v(Json::objectValue);
      v["name"] = u.name;
      v["uid"] = Json::UInt64(u.uid);
      v["description"] = u.description;
      v["enabled"] = u.enabled;
      out.append(v);
    }
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    std::cout << Json::writeString(builder, out) << "\n";
  } else {
    // NAME UID enabled|disabled DESCRIPTION, tab-separated.
    for (const auto& u : users)
      std::cout << u.name << '\t' << u.uid << '\t' << (u.enabled ? "enabled" : "disabled") << '\t'
                << u.description << '\n';
  }
  // Flushed before the test, so that a write error held back by buffering still turns into a
  // failing exit status.
  std::cout.flush();
  if (!std::cout) {
    *error = "cannot write the users";
    return kStoreFailed;
  }
  return 0;
}

}  // namespace

int UserCommand(const StoreAccess& store, const Args& args, std::string* error) {
  // Without arguments the verb is empty, which matches no command and gets its own message below.
  const std::string verb = args.empty() ? "" : args[0];
  if (verb == "list") {
    if (args.size() > 2 || (args.size() == 2 && args[1] != "--json")) {
      *error = "usage: user list [--json]";
      return kUsageError;
    }
    if (int status = store.Open(false, error)) return status;
    return List(args.size() == 2, error);
  }
  if (verb != "add" && verb != "set" && verb != "del") {
    *error = verb.empty() ? "user needs add, set, del or list" : "unknown user command: " + verb;
    return kUsageError;
  }
  // A leading dash is refused as a name, so `user add --uid 5` reports the missing name instead of
  // adding a user called "--uid".
  if (args.size() < 2 || args[1].rfind("-", 0) == 0) {
    *error = "user " + verb + " needs a user name";
    return kUsageError;
  }
  const std::string& name = args[1];
  kova::accounts::LocalUserChange change;
  if (verb == "del" && args.size() > 2) {
    *error = "user del takes only the name";
    return kUsageError;
  }
  // Options are parsed before the store is opened, so a usage error never touches it.
  if (verb != "del" && !ParseChange(args, verb == "set", &change, error)) return kUsageError;
  // These test whether a value was given, not what it is: --disabled stores false and still counts
  // as a change, as does an empty description.
  if (verb == "set" && !change.uid && !change.description && !change.enabled) {
    *error = "user set needs --uid, --description, --enabled or --disabled";
    return kUsageError;
  }
  if (int status = store.Open(false, error)) return status;
  int rc = 0;
  if (verb == "add") {
    // Receives the uid the new user got, so the message can name it even when --uid was not given.
    uint32_t uid = 0;
    rc = kova::accounts::AddLocalUser(name, change.uid, change.description.value_or(""),
                                      change.enabled.value_or(true), &uid, error);
    if (rc == 0) std::cout << "added user " << name << " (uid " << uid << ")\n";
  } else if (verb == "set") {
    rc = kova::accounts::SetLocalUser(name, change, error);
  } else {
    rc = kova::accounts::DeleteLocalUser(name, error);
  }
  return rc == 0 ? 0 : UserStatus(rc);
}

}  // namespace kova::cli
