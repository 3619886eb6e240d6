// `config get KEY | set KEY VALUE | unset KEY | list`.
#include <iostream>

#include "Commands.h"
#include "kova/accounts/Config.h"

namespace kova::cli {

namespace {

// `config` operands: the verb, then as many operands as it takes.
bool ConfigArgsFit(const Args& ops, std::string* error) {
  static const struct {
    const char* verb;
    size_t operands;
    const char* usage;
  } kVerbs[] = {{"get", 1, "config get KEY"},
                {"set", 2, "config set KEY VALUE"},
                {"unset", 1, "config unset KEY"},
                {"list", 0, "config list"}};
  for (const auto& v : kVerbs) {
    if (ops.empty() || ops[0] != v.verb) continue;
    if (ops.size() - 1 == v.operands) return true;
    *error = std::string("usage: ") + v.usage;
    return false;
  }
  *error = ops.empty() ? "config needs get, set, unset or list"
                       : "unknown config command: " + ops[0];
  return false;
}

// Judged before the store is opened, so a refused key or value touches nothing.
int CheckConfigOperands(const Args& ops, std::string* error) {
  if (ops[0] == "list") return 0;
  if (ops[0] == "set") return kova::accounts::CheckConfigSetting(ops[1], ops[2], error);
  return kova::accounts::CheckConfigKey(ops[1], error);
}

// One line per key: "KEY=VALUE", marked when the value is a default or the
// key is unset or unknown.
std::string ConfigLine(const kova::accounts::ConfigEntry& e) {
  if (!e.known) return e.key + "=" + e.value + "  (not a known key)";
  if (e.set) return e.key + "=" + e.value;
  if (!e.derived.empty()) return e.key + "  (unset: " + e.derived + ")";
  if (e.value.empty()) return e.key + "  (unset)";
  return e.key + "=" + e.value + "  (default)";
}

int RunConfig(const Args& ops, std::string* error) {
  using namespace kova::accounts;
  if (ops[0] == "set") return ConfigSet(ops[1], ops[2], error);
  if (ops[0] == "unset") return ConfigUnset(ops[1], error);
  if (ops[0] == "get") {
    ConfigEntry e;
    int rc = ConfigGet(ops[1], &e, error);
    if (rc == 0) std::cout << e.value << "\n";
    return rc;
  }
  std::vector<ConfigEntry> entries;
  int rc = ConfigList(&entries, error);
  if (rc == 0)
    for (const ConfigEntry& e : entries) std::cout << ConfigLine(e) << "\n";
  return rc;
}

}  // namespace

int ConfigCommand(const StoreAccess& store, const Args& args, std::string* error) {
  if (!ConfigArgsFit(args, error)) return kUsageError;
  if (CheckConfigOperands(args, error) != 0) return kBadInput;
  if (int status = store.Open(false, error)) return status;
  if (int rc = RunConfig(args, error)) return StatusFor(rc);
  return 0;
}

}  // namespace kova::cli
