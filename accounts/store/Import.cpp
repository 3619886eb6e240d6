// Import: judge the whole JSON first, then replace the store's content in
// one BEGIN IMMEDIATE transaction.
#include <json/reader.h>
#include <json/value.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kova/accounts/Admin.h"
#include "kova/accounts/Events.h"
#include "kova/klib_error.h"
#include "names/Fold.h"
#include "names/NameRules.h"
#include "store/ConfigWrite.h"
#include "store/ContentRows.h"
#include "store/Db.h"
#include "store/DomainAdmin.h"
#include "store/Events.h"
#include "store/GroupRows.h"
#include "store/LogWrites.h"
#include "store/FunctionNames.h"
#include "store/UserWrite.h"

namespace kova::accounts {

namespace {

constexpr uint32_t kMaxId = 4294967294u;  // 4294967295 means "any number"
// Problems one refused import reports at most.
constexpr size_t kMaxImportErrors = 100;

struct Group {
  std::string name;
  uint32_t gid = 0;
  std::string description;
  std::vector<std::string> members;
};

struct DomainGroup {
  Group group;
  DomainGroupFields fields;
};

struct User {
  std::string name;
  uint32_t uid = 0;
  std::string description;
  bool enabled = true;
  std::optional<std::string> real_name;  // domain users
};

// A function made to fail: at once (after -1), or once it has delivered
// `after` results.
struct Failure {
  std::string name;
  int64_t number = 0;
  int64_t after = -1;
};

struct Content {
  std::vector<std::pair<std::string, std::string>> config;
  std::vector<std::pair<std::string, bool>> state;
  std::vector<User> users;
  std::vector<Group> groups;
  std::vector<Group> ldap_groups;
  std::vector<User> ldap_users;
  std::vector<DomainGroup> domain_groups;
  std::vector<User> domain_users;
  std::vector<std::string> admin_groups;
  std::vector<std::string> admin_users;
  std::vector<Failure> failures;
  std::vector<EventRow> events;
  std::vector<int64_t> reloads;
};

// Reads the import JSON into Content; the first problem ends it, with its
// place. Every JsonCpp conversion here follows a type check.
class Reader {
 public:
  bool Read(const Json::Value& root, Content* out) {
    if (!root.isObject()) return Fail("", "the import must be a JSON object");
    // Every section is judged, so one run reports what is wrong anywhere.
    bool ok = Keys(root, "", {"config", "users", "groups", "ldap", "domain", "failures", "events",
                              "reloads"});
    ok = Config(root["config"], out) && ok;
    if (!Full()) ok = UserList(root["users"], "users", UserKind::kLocal, out->users) && ok;
    if (!Full()) ok = Groups(root["groups"], "groups", true, out->groups) && ok;
    if (!Full()) ok = Ldap(root["ldap"], out) && ok;
    if (!Full()) ok = Domain(root["domain"], out) && ok;
    if (!Full()) ok = Failures(root["failures"], out) && ok;
    if (!Full()) ok = Events(root["events"], out) && ok;
    if (!Full()) ok = Reloads(root["reloads"], out) && ok;
    return ok;
  }

  // The problems found, one line each ("groups[2].name: duplicate name
  // \"Staff\""), at most kMaxImportErrors of them.
  std::string error() const {
    std::string text;
    for (const std::string& e : errors_) text += (text.empty() ? "" : "\n") + e;
    if (Full()) text += "\n(stopped after " + std::to_string(kMaxImportErrors) + " problems)";
    return text;
  }

 private:
  bool Fail(const std::string& place, const std::string& problem) {
    if (!Full()) errors_.push_back(place.empty() ? problem : place + ": " + problem);
    return false;
  }

  bool Full() const { return errors_.size() >= kMaxImportErrors; }

  // Judges every element of the array `v` with `one`, going on past a
  // refused one until the list of problems is full; true when all passed.
  template <typename One>
  bool Each(const Json::Value& v, One one) {
    bool ok = true;
    for (Json::ArrayIndex i = 0; i < v.size(); ++i) {
      if (one(i)) continue;
      ok = false;
      if (Full()) break;
    }
    return ok;
  }

  static std::string Quote(const std::string& text) {
    Json::Value v(text);
    std::string q = v.toStyledString();
    while (!q.empty() && q.back() == '\n') q.pop_back();
    return q;
  }

  static std::string At(const std::string& base, const std::string& key) {
    return base.empty() ? key : base + "." + key;
  }
  static std::string At(const std::string& base, Json::ArrayIndex i) {
    return base + "[" + std::to_string(i) + "]";
  }

  bool Keys(const Json::Value& obj, const std::string& place,
            std::initializer_list<const char*> known) {
    for (const std::string& key : obj.getMemberNames()) {
      bool ok = false;
      for (const char* k : known) ok = ok || key == k;
      if (!ok) return Fail(At(place, key), "unknown key");
    }
    return true;
  }

  // Absent (or null) is allowed for every optional key.
  static bool Absent(const Json::Value& v) { return v.isNull(); }

  bool Text(const Json::Value& v, const std::string& place, std::string* out) {
    if (!v.isString()) return Fail(place, "must be a string");
    std::string text = v.asString();
    if (!IsValidUtf8(text)) return Fail(place, "must be valid UTF-8");
    *out = std::move(text);
    return true;
  }

  bool OptText(const Json::Value& v, const std::string& place, std::string* out) {
    return Absent(v) || Text(v, place, out);
  }

  bool OptText(const Json::Value& v, const std::string& place, std::optional<std::string>* out) {
    if (Absent(v)) return true;
    std::string text;
    if (!Text(v, place, &text)) return false;
    *out = std::move(text);
    return true;
  }

  bool Name(const Json::Value& v, const std::string& place, std::string* out) {
    if (Absent(v)) return Fail(place, "is missing");
    if (!Text(v, place, out)) return false;
    if (out->empty()) return Fail(place, "must not be empty");
    return true;
  }

  bool Flag(const Json::Value& v, const std::string& place, bool* out) {
    if (!v.isBool()) return Fail(place, "must be true or false");
    *out = v.asBool();
    return true;
  }

  // Whole JSON numbers only (not 1.0, not "1").
  bool Whole(const Json::Value& v, const std::string& place, int64_t lo, int64_t hi,
             int64_t* out) {
    if (Absent(v)) return Fail(place, "is missing");
    bool in_range = false;
    int64_t value = 0;
    if (v.type() == Json::intValue) {
      value = v.asInt64();
      in_range = value >= lo && value <= hi;
    } else if (v.type() == Json::uintValue) {
      uint64_t u = v.asUInt64();
      in_range = u <= static_cast<uint64_t>(hi);
      value = static_cast<int64_t>(in_range ? u : 0);
      in_range = in_range && value >= lo;
    } else {
      return Fail(place, "must be a whole number");
    }
    if (!in_range)
      return Fail(place, "must be between " + std::to_string(lo) + " and " + std::to_string(hi));
    *out = value;
    return true;
  }

  bool Id(const Json::Value& v, const std::string& place, uint32_t* out) {
    int64_t value = 0;
    if (!Whole(v, place, 0, kMaxId, &value)) return false;
    *out = static_cast<uint32_t>(value);
    return true;
  }

  bool Names(const Json::Value& v, const std::string& place, std::vector<std::string>* out) {
    if (Absent(v)) return true;
    if (!v.isArray()) return Fail(place, "must be an array of names");
    return Each(v, [&](Json::ArrayIndex i) {
      std::string name;
      if (!Name(v[i], At(place, i), &name)) return false;
      out->push_back(std::move(name));
      return true;
    });
  }

  bool Array(const Json::Value& v, const std::string& place) {
    if (!v.isArray()) return Fail(place, "must be an array");
    return true;
  }

  bool Object(const Json::Value& v, const std::string& place) {
    if (!v.isObject()) return Fail(place, "must be an object");
    return true;
  }

  // Names and numbers are unique per table; names without regard to case.
  class Unique {
   public:
    bool Name(Reader* r, const std::string& place, const std::string& name) {
      if (!names_.insert(Fold(name)).second)
        return r->Fail(place, "duplicate name " + Quote(name));
      return true;
    }
    bool Number(Reader* r, const std::string& place, uint32_t n) {
      if (!numbers_.insert(n).second) return r->Fail(place, "duplicate number " + std::to_string(n));
      return true;
    }

   private:
    std::set<std::string> names_;
    std::set<uint32_t> numbers_;
  };

  bool Config(const Json::Value& v, Content* out) {
    if (Absent(v)) return true;
    if (!Object(v, "config")) return false;
    for (const std::string& key : v.getMemberNames()) {
      const Json::Value& value = v[key];
      std::string place = At("config", key);
      if (value.isString()) {
        std::string text;
        if (!Text(value, place, &text)) return false;
        out->config.emplace_back(key, text);
      } else if (value.type() == Json::intValue || value.type() == Json::uintValue) {
        out->config.emplace_back(key, value.type() == Json::intValue
                                          ? std::to_string(value.asInt64())
                                          : std::to_string(value.asUInt64()));
      } else {
        return Fail(place, "must be a string");
      }
    }
    return true;
  }

  bool StateFlag(const Json::Value& obj, const char* key, const std::string& place,
                 const char* state_key, Content* out) {
    const Json::Value& v = obj[key];
    if (Absent(v)) return true;
    bool flag = false;
    if (!Flag(v, At(place, key), &flag)) return false;
    out->state.emplace_back(state_key, flag);
    return true;
  }

  // Local users (with description and enabled), LDAP users (name and uid)
  // or domain users (with real_name), by `kind`.
  enum class UserKind { kLocal, kLdap, kDomain };
  bool UserList(const Json::Value& v, const std::string& place, UserKind kind,
                std::vector<User>& out) {
    if (Absent(v)) return true;
    if (!Array(v, place)) return false;
    Unique unique;
    return Each(v, [&](Json::ArrayIndex i) {
      const Json::Value& u = v[i];
      std::string at = At(place, i);
      if (!Object(u, at)) return false;
      bool ok = kind == UserKind::kLocal    ? Keys(u, at, {"name", "uid", "description", "enabled"})
                : kind == UserKind::kDomain ? Keys(u, at, {"name", "uid", "real_name"})
                                            : Keys(u, at, {"name", "uid"});
      if (!ok) return false;
      User user;
      if (!Name(u["name"], At(at, "name"), &user.name) ||
          !unique.Name(this, At(at, "name"), user.name) ||
          !Id(u["uid"], At(at, "uid"), &user.uid) || !unique.Number(this, At(at, "uid"), user.uid))
        return false;
      if (kind == UserKind::kLocal) {
        if (!OptText(u["description"], At(at, "description"), &user.description)) return false;
        if (!Absent(u["enabled"]) && !Flag(u["enabled"], At(at, "enabled"), &user.enabled))
          return false;
      }
      if (kind == UserKind::kDomain && !OptText(u["real_name"], At(at, "real_name"), &user.real_name))
        return false;
      out.push_back(std::move(user));
      return true;
    });
  }

  // Local groups (names judged by the local rules) or LDAP groups.
  bool Groups(const Json::Value& v, const std::string& place, bool local, std::vector<Group>& out) {
    if (Absent(v)) return true;
    if (!Array(v, place)) return false;
    Unique unique;
    return Each(v, [&](Json::ArrayIndex i) {
      const Json::Value& g = v[i];
      std::string at = At(place, i);
      if (!Object(g, at) || !Keys(g, at, {"name", "gid", "description", "members"})) return false;
      Group group;
      if (!Name(g["name"], At(at, "name"), &group.name)) return false;
      if (local) {
        // The rules for new or changed names (reserved "users", no format
        // characters or edge white space) do not apply to stored ones.
        Status s = CheckStoredLocalGroupName(group.name);
        if (!s.ok())
          return Fail(At(at, "name"), "invalid name " + Quote(group.name) + ": " + s.message());
      }
      if (!unique.Name(this, At(at, "name"), group.name) ||
          !Id(g["gid"], At(at, "gid"), &group.gid) ||
          !unique.Number(this, At(at, "gid"), group.gid) ||
          !OptText(g["description"], At(at, "description"), &group.description) ||
          !Names(g["members"], At(at, "members"), &group.members))
        return false;
      out.push_back(std::move(group));
      return true;
    });
  }

  bool Ldap(const Json::Value& v, Content* out) {
    if (Absent(v)) return true;
    if (!Object(v, "ldap") || !Keys(v, "ldap", {"bound", "groups", "users"})) return false;
    return StateFlag(v, "bound", "ldap", "ldap_bound", out) &&
           Groups(v["groups"], "ldap.groups", false, out->ldap_groups) &&
           UserList(v["users"], "ldap.users", UserKind::kLdap, out->ldap_users);
  }

  bool DomainGroups(const Json::Value& v, Content* out) {
    const std::string place = "domain.groups";
    if (Absent(v)) return true;
    if (!Array(v, place)) return false;
    Unique unique;
    return Each(v, [&](Json::ArrayIndex i) {
      const Json::Value& g = v[i];
      std::string at = At(place, i);
      if (!Object(g, at) || !Keys(g, at, {"name", "gid", "domain", "ou", "description", "fullname",
                                          "email", "managedby", "members"}))
        return false;
      DomainGroup dg;
      if (!Name(g["name"], At(at, "name"), &dg.group.name)) return false;
      size_t slash = dg.group.name.find('\\');
      if (slash == std::string::npos)
        return Fail(At(at, "name"), "must be a full name such as CORP\\staff");
      dg.fields.domain = dg.group.name.substr(0, slash);
      if (!unique.Name(this, At(at, "name"), dg.group.name) ||
          !Id(g["gid"], At(at, "gid"), &dg.group.gid) ||
          !unique.Number(this, At(at, "gid"), dg.group.gid) ||
          !OptText(g["domain"], At(at, "domain"), &dg.fields.domain) ||
          !OptText(g["ou"], At(at, "ou"), &dg.fields.ou) ||
          !OptText(g["description"], At(at, "description"), &dg.fields.description) ||
          !OptText(g["fullname"], At(at, "fullname"), &dg.fields.fullname) ||
          !OptText(g["email"], At(at, "email"), &dg.fields.email) ||
          !OptText(g["managedby"], At(at, "managedby"), &dg.fields.managedby) ||
          !Names(g["members"], At(at, "members"), &dg.group.members))
        return false;
      out->domain_groups.push_back(std::move(dg));
      return true;
    });
  }

  bool Domain(const Json::Value& v, Content* out) {
    if (Absent(v)) return true;
    if (!Object(v, "domain") ||
        !Keys(v, "domain", {"joined", "building", "trust_domains", "groups", "users", "admins"}))
      return false;
    if (!StateFlag(v, "joined", "domain", "domain_joined", out) ||
        !StateFlag(v, "building", "domain", "domain_building", out) ||
        !StateFlag(v, "trust_domains", "domain", "trust_domains", out) ||
        !DomainGroups(v["groups"], out) ||
        !UserList(v["users"], "domain.users", UserKind::kDomain, out->domain_users))
      return false;
    const Json::Value& admins = v["admins"];
    if (Absent(admins)) return true;
    if (!Object(admins, "domain.admins") || !Keys(admins, "domain.admins", {"groups", "users"}))
      return false;
    return Names(admins["groups"], "domain.admins.groups", &out->admin_groups) &&
           Names(admins["users"], "domain.admins.users", &out->admin_users);
  }

  bool Failures(const Json::Value& v, Content* out) {
    if (Absent(v)) return true;
    if (!Object(v, "failures")) return false;
    for (const std::string& name : v.getMemberNames()) {
      std::string at = At("failures", name);
      if (!IsLibraryFunction(name)) return Fail(at, "not a library function");
      Failure f{name};
      if (!FailureOf(v[name], at, &f)) return false;
      out->failures.push_back(std::move(f));
    }
    return true;
  }

  // A number, or {"number": N, "after": A} for an enumeration that delivers
  // through a callback.
  bool FailureOf(const Json::Value& v, const std::string& at, Failure* f) {
    if (!v.isObject()) return Whole(v, at, 1, 0x7fffffff, &f->number);
    if (!Keys(v, at, {"number", "after"})) return false;
    if (!Whole(v["number"], at + ".number", 1, 0x7fffffff, &f->number)) return false;
    if (Absent(v["after"])) return true;
    if (!DeliversThroughCallback(f->name))
      return Fail(at + ".after", "only for an enumeration with a callback");
    return Whole(v["after"], at + ".after", 0, 0x7fffffff, &f->after);
  }

  bool Events(const Json::Value& v, Content* out) {
    if (Absent(v)) return true;
    if (!Array(v, "events")) return false;
    return Each(v, [&](Json::ArrayIndex i) {
      const Json::Value& e = v[i];
      std::string at = At("events", i);
      if (!Object(e, at) ||
          !Keys(e, at, {"event", "texts", "facility", "level", "time", "caller"}))
        return false;
      EventRow event;
      int64_t number = 0;
      if (!Whole(e["event"], At(at, "event"), 0, 4294967295LL, &number)) return false;
      event.event = static_cast<uint32_t>(number);
      if (!Absent(e["facility"]) &&
          !Whole(e["facility"], At(at, "facility"), INT32_MIN, INT32_MAX, &event.facility))
        return false;
      if (!Absent(e["level"]) &&
          !Whole(e["level"], At(at, "level"), INT32_MIN, INT32_MAX, &event.level))
        return false;
      if (!Absent(e["time"])) {
        std::string text;
        int64_t ms = 0;
        if (!Text(e["time"], At(at, "time"), &text)) return false;
        if (!ParseEventTime(text, &ms))
          return Fail(At(at, "time"), "must be a time such as 2026-12-23T10:00:00.123Z");
        event.time_ms = ms;
      }
      if (!OptText(e["caller"], At(at, "caller"), &event.caller)) return false;
      const Json::Value& texts = e["texts"];
      std::string tat = At(at, "texts");
      if (!Absent(texts)) {
        if (!texts.isArray() || texts.size() != 4) return Fail(tat, "must be an array of 4 strings");
        for (Json::ArrayIndex t = 0; t < 4; ++t)
          if (!Text(texts[t], At(tat, t), &event.texts[t])) return false;
      }
      out->events.push_back(std::move(event));
      return true;
    });
  }

  bool Reloads(const Json::Value& v, Content* out) {
    if (Absent(v)) return true;
    if (!Array(v, "reloads")) return false;
    return Each(v, [&](Json::ArrayIndex i) {
      const Json::Value& r = v[i];
      std::string at = At("reloads", i);
      if (!Object(r, at) || !Keys(r, at, {"type"})) return false;
      int64_t type = 0;
      if (!Whole(r["type"], At(at, "type"), INT32_MIN, INT32_MAX, &type)) return false;
      out->reloads.push_back(type);
      return true;
    });
  }

  std::vector<std::string> errors_;
};

int Parse(const std::string& text, Content* content, std::string* error) {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string problem;
  bool parsed = false;
  try {
    parsed = reader->parse(text.data(), text.data() + text.size(), &root, &problem);
  } catch (const Json::Exception&) {
    // The reader's one throw: nesting past its stack limit.
    *error = "not valid JSON: nested deeper than " +
             std::to_string(builder.settings_["stackLimit"].asInt()) + " levels";
    return KLIB_ERR_PARAM;
  }
  if (!parsed) {
    // JsonCpp's first line names the place ("* Line 3, Column 5").
    while (!problem.empty() && (problem.back() == '\n' || problem.back() == ' '))
      problem.pop_back();
    for (char& c : problem)
      if (c == '\n') c = ' ';
    *error = "not valid JSON: " + problem;
    return KLIB_ERR_PARAM;
  }
  Reader r;
  if (!r.Read(root, content)) {
    *error = r.error();
    return KLIB_ERR_PARAM;
  }
  return 0;
}

std::vector<std::string_view> Views(const std::vector<std::string>& names) {
  return std::vector<std::string_view>(names.begin(), names.end());
}

// Counts the entries written and tells the caller's progress function.
class Progress {
 public:
  Progress(ImportProgress fn, void* context, uint64_t total)
      : fn_(fn), context_(context), total_(total) {}
  void Tick() {
    ++written_;
    if (fn_ != nullptr) fn_(context_, written_, total_);
  }

 private:
  ImportProgress fn_;
  void* context_;
  uint64_t total_;
  uint64_t written_ = 0;
};

// Local or LDAP groups with their members.
Status WriteGroups(Session* db, AUTH_TYPE type, const std::vector<Group>& groups,
                   Progress* progress) {
  for (const Group& g : groups) {
    int64_t id = 0;
    KOVA_TRY(InsertGroupRow(db, type, g.name, g.gid, g.description, &id));
    KOVA_TRY(InsertMemberRows(db, type, id, Views(g.members)));
    progress->Tick();
  }
  return Status::Ok();
}

// Every row goes through the store's own row writers.
Status Write(Session* db, const Content& c, Progress* progress) {
  Transaction tx;
  KOVA_TRY(tx.Begin(db));
  KOVA_TRY(ClearContentTables(db));
  for (const auto& [key, value] : c.config) KOVA_TRY(WriteConfigRow(db, key, value));
  for (const auto& [key, value] : c.state) KOVA_TRY(WriteStateFlag(db, key, value));
  for (const User& u : c.users) {
    KOVA_TRY(InsertLocalUserRow(db, u.name, u.uid, u.description, u.enabled));
    progress->Tick();
  }
  KOVA_TRY(WriteGroups(db, AUTH_TYPE_LOCAL, c.groups, progress));
  for (const User& u : c.ldap_users) {
    KOVA_TRY(InsertLdapUserRow(db, u.name, u.uid));
    progress->Tick();
  }
  KOVA_TRY(WriteGroups(db, AUTH_TYPE_LDAP, c.ldap_groups, progress));
  for (const User& u : c.domain_users) {
    KOVA_TRY(InsertDomainUserRow(db, u.name, u.uid, u.real_name));
    progress->Tick();
  }
  for (const DomainGroup& dg : c.domain_groups) {
    int64_t id = 0;
    KOVA_TRY(InsertDomainGroupRow(db, dg.group.name, dg.group.gid, dg.fields, &id));
    KOVA_TRY(InsertMemberRows(db, AUTH_TYPE_DOMAIN, id, Views(dg.group.members)));
    progress->Tick();
  }
  KOVA_TRY(WriteDomainAdminRows(db, c.admin_groups, c.admin_users));
  for (const Failure& f : c.failures) KOVA_TRY(WriteFailureRow(db, f.name, f.number, f.after));
  for (const EventRow& e : c.events) KOVA_TRY(InsertEvent(db, e));
  for (int64_t type : c.reloads) KOVA_TRY(InsertReload(db, type));
  return tx.Commit();
}

// No description keys: absent texts read as "".
constexpr const char kInitContent[] = R"json({
  "config": {},
  "users": [
    {"name": "admin", "uid": 0, "enabled": true},
    {"name": "guest", "uid": 65534, "enabled": false}
  ],
  "groups": [
    {"name": "administrators", "gid": 0, "members": ["admin"]},
    {"name": "everyone", "gid": 100},
    {"name": "users", "gid": 101}
  ],
  "ldap": {"bound": false},
  "domain": {"joined": false, "building": false, "trust_domains": false}
}
)json";

}  // namespace

const char* InitContent() { return kInitContent; }

int CheckImportJson(const std::string& text, std::string* error) {
  std::string ignored;
  Content content;
  return Parse(text, &content, error ? error : &ignored);
}

int ImportJson(const std::string& text, std::string* error) {
  return ImportJson(text, error, nullptr, nullptr);
}

int ImportJson(const std::string& text, std::string* error, ImportProgress fn, void* context) {
  std::string ignored;
  if (!error) error = &ignored;
  Content content;
  if (int rc = Parse(text, &content, error)) return rc;
  Progress progress(fn, context,
                    content.users.size() + content.groups.size() + content.ldap_users.size() +
                        content.ldap_groups.size() + content.domain_users.size() +
                        content.domain_groups.size());
  Session* db = nullptr;
  Status s = Connection(&db);
  if (s.ok()) s = Write(db, content, &progress);
  if (!s.ok()) {
    *error = "cannot write the store: " + s.message();
    return s.number();
  }
  return 0;
}

int InitStore(std::string* error) { return ImportJson(kInitContent, error); }

}  // namespace kova::accounts
