// One configuration key read, written or removed; see kova/accounts/Config.h.
#include <set>

#include "config/ConfigKeys.h"
#include "kova/accounts/Config.h"
#include "kova/klib_error.h"
#include "store/ConfigWrite.h"
#include "store/Db.h"
#include "store/Lookup.h"

namespace kova::accounts {

namespace {

// Success leaves `*error` untouched, so a caller must go by the returned number and not by the
// text. `error` may be null when only the number is wanted.
int Result(const Status& s, std::string* error) {
  if (s.ok()) return 0;
  if (error) *error = s.message();
  return s.number();
}

// `found` and not the text decides: a key stored as "" comes out with set = true and an empty
// value, while an unset key shows its fallback, or "" when it has none. `derived` is filled only
// for an unset key, since a stored value overrules it.
ConfigEntry Entry(const ConfigKey& key, const std::string& stored, bool found) {
  ConfigEntry e;
  e.key = key.name;
  e.set = found;
  e.value = found ? stored : (key.fallback ? key.fallback : "");
  if (!found && key.derived) e.derived = key.derived;
  return e;
}

Status Get(const std::string& name, ConfigEntry* out) {
  const ConfigKey* key = FindConfigKey(name);
  // Refused before the store is opened, so an unknown name gives KLIB_ERR_PARAM even when no store
  // is set up.
  if (!key) return KOVA_FAIL(KLIB_ERR_PARAM, "unknown configuration key: " + name);
  Session* db = nullptr;
  KOVA_TRY(Connection(&db));
  std::string value;
  bool found = false;
  KOVA_TRY(ReadConfig(db, name, &value, &found));
  *out = Entry(*key, value, found);
  return Status::Ok();
}

// A null `value` means remove. Both checks come before the transaction, so a refused write never
// makes other writers wait for their turn.
Status Write(const std::string& name, const std::string* value) {
  if (value) {
    KOVA_TRY(CheckConfigValue(name, *value));
  } else if (!FindConfigKey(name)) {
    return KOVA_FAIL(KLIB_ERR_PARAM, "unknown configuration key: " + name);
  }
  Session* db = nullptr;
  KOVA_TRY(Connection(&db));
  Transaction tx;
  KOVA_TRY(tx.Begin(db));
  // On failure this returns without Commit, and the destructor of `tx` rolls back.
  KOVA_TRY(value ? WriteConfigRow(db, name, *value) : DeleteConfigRow(db, name));
  return tx.Commit();
}

Status List(std::vector<ConfigEntry>* out) {
  Session* db = nullptr;
  KOVA_TRY(Connection(&db));
  // One statement: one moment of the store.
  std::vector<std::pair<std::string, std::string>> stored;
  Stmt s;
  KOVA_TRY(Prepare(db, "SELECT key, value FROM config ORDER BY key", &s));
  for (bool row = true; row;) {
    KOVA_TRY(Step(s.get(), &row));
    if (row) stored.emplace_back(ColumnText(s.get(), 0), ColumnText(s.get(), 1));
  }
  std::set<std::string> known;
  // The key table ends at the entry whose name is null. Its keys are listed first, in table order
  // and whether set or not; the remaining stored keys follow in the order of the query.
  for (const ConfigKey* k = ConfigKeys(); k->name; ++k) {
    known.insert(k->name);
    bool found = false;
    std::string value;
    // `key` is unique in the table, as the upsert in WriteConfigRow needs, so at most one row
    // matches.
    for (const auto& [key, v] : stored)
      if (key == k->name) {
        found = true;
        value = v;
      }
    out->push_back(Entry(*k, value, found));
  }
  for (const auto& [key, v] : stored) {
    // A stored key that the table does not name is still shown, marked known = false; ConfigGet
    // refuses such a key.
    if (known.count(key)) continue;
    ConfigEntry e;
    e.key = key;
    e.value = v;
    e.set = true;
    e.known = false;
    out->push_back(e);
  }
  return Status::Ok();
}

}  // namespace

Status WriteConfigRow(Session* db, const std::string& key, const std::string& value) {
  Stmt s;
  KOVA_TRY(Prepare(db,
                   "INSERT INTO config(key, value) VALUES(?, ?) "
                   "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                   &s));
  BindText(s.get(), 1, key);
  BindText(s.get(), 2, value);
  return Exec(s.get());
}

Status DeleteConfigRow(Session* db, const std::string& key) {
  Stmt s;
  KOVA_TRY(Prepare(db, "DELETE FROM config WHERE key = ?", &s));
  BindText(s.get(), 1, key);
  return Exec(s.get());
}

int CheckConfigKey(const std::string& key, std::string* error) {
  if (FindConfigKey(key)) return 0;
  return Result(KOVA_FAIL(KLIB_ERR_PARAM, "unknown configuration key: " + key), error);
}

int CheckConfigSetting(const std::string& key, const std::string& value, std::string* error) {
  return Result(CheckConfigValue(key, value), error);
}

int ConfigGet(const std::string& key, ConfigEntry* out, std::string* error) {
  return Result(Get(key, out), error);
}

int ConfigSet(const std::string& key, const std::string& value, std::string* error) {
  // The address is never null, so an empty string is passed on as a value and not taken for a
  // removal.
  return Result(Write(key, &value), error);
}

int ConfigUnset(const std::string& key, std::string* error) {
  return Result(Write(key, nullptr), error);
}

int ConfigList(std::vector<ConfigEntry>* out, std::string* error) {
  // List only appends, so old entries must go first. It appends nothing until every row has been
  // read, so a failure leaves the list empty.
  out->clear();
  return Result(List(out), error);
}

}  // namespace kova::accounts
