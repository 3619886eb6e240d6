// Judges import JSON as it streams past (store/JsonStream.h): each section
// and each element of the long lists is checked on its own, so the file is
// never held whole, neither as text nor as a tree.
#include <json/value.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kova/accounts/Events.h"
#include "kova/klib_error.h"
#include "names/Fold.h"
#include "names/NameRules.h"
#include "store/FunctionNames.h"
#include "store/ImportContent.h"
#include "store/ImportRules.h"

namespace kova::accounts {

namespace {

constexpr uint32_t kMaxId = 4294967294u;  // 4294967295 means "any number"

// The sections in the order their problems are listed, whatever the order
// of the file; an unknown key of the document comes first.
constexpr const char* kSections[] = {"config", "users",    "groups", "ldap",
                                     "domain", "failures", "events", "reloads"};

// Cuts the place at its first "." or "[": "groups[2].name" gives "groups" and rank 3,
// "domain.admins.users" gives "domain" and rank 5. An empty place or an unknown key gets 0 and so
// sorts first.
int SectionRank(const std::string& place) {
  const std::string first = place.substr(0, place.find_first_of(".["));
  for (size_t i = 0; i < std::size(kSections); ++i)
    if (first == kSections[i]) return static_cast<int>(i) + 1;
  return 0;
}

// Selects which keys User allows and which optional ones it reads.
enum class UserKind { kLocal, kLdap, kDomain };

// Every JsonCpp conversion here follows a type check.
class Reader : public JsonHandler {
 public:
  // Accepted entries are appended to *out while the file is still being read, so after a problem
  // it holds part of the content and must not be used.
  explicit Reader(ImportData* out) : out_(out) {}

  // Noted NUL places do not count as problems here; whether they matter depends on the store,
  // which Write in store/Import.cpp looks at.
  bool ok() const { return problems_.empty(); }

  // The problems found, one line each ("groups[2].name: duplicate name
  // \"Staff\""), at most kMaxImportErrors of them.
  std::string error() const {
    std::vector<Problem> sorted = problems_;
    // The sort is stable, so within a section the problems stay in the order they were found. If
    // "events" stands before "users" in the file, the problems of "users" (rank 2) are still
    // listed before those of "events" (rank 7).
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Problem& a, const Problem& b) { return a.rank < b.rank; });
    std::string text;
    for (const Problem& p : sorted) text += (text.empty() ? "" : "\n") + p.line;
    // Reading stops as soon as the list is full, so this line also appears when there were exactly
    // kMaxImportErrors problems.
    if (Full()) text += "\n(stopped after " + std::to_string(kMaxImportErrors) + " problems)";
    return text;
  }

  // Tells the walker how to hand over the value at `path`: a list element by element to Element,
  // an object member by member under paths such as "ldap.users", or the value in one piece to
  // Value. Unknown keys come whole too, and Value then refuses them.
  JsonShape ShapeOf(const std::string& path) override {
    if (path == "ldap" || path == "domain") return JsonShape::kMembers;
    if (path == "users" || path == "groups" || path == "events" || path == "reloads" ||
        path == "ldap.groups" || path == "ldap.users" || path == "domain.groups" ||
        path == "domain.users")
      return JsonShape::kElements;
    return JsonShape::kWhole;
  }

  // Takes the values that were not streamed. A list or section arrives here only when it has the
  // wrong type or is null, and null counts as absent. The result tells the walker whether to go
  // on, which holds until the list of problems is full.
  bool Value(const std::string& path, const Json::Value& v) override {
    if (path.empty()) {
      Fail("", "the import must be a JSON object");
    } else if (path == "config") {
      Config(v);
    } else if (path == "failures") {
      Failures(v);
    } else if (path == "ldap.bound") {
      StateFlag(v, path, "ldap_bound");
    } else if (path == "domain.joined") {
      StateFlag(v, path, "domain_joined");
    } else if (path == "domain.building") {
      StateFlag(v, path, "domain_building");
    } else if (path == "domain.trust_domains") {
      StateFlag(v, path, "trust_domains");
    } else if (path == "domain.admins") {
      Admins(v);
    } else if (ShapeOf(path) == JsonShape::kElements) {
      if (!Absent(v)) Fail(path, "must be an array");  // an array would have streamed
    } else if (ShapeOf(path) == JsonShape::kMembers) {
      if (!Absent(v)) Fail(path, "must be an object");
    } else {
      Fail(path, "unknown key");
    }
    return !Full();
  }

  // A refused element does not end the walk: its problem is recorded and the next element is
  // judged, until the list of problems is full.
  bool Element(const std::string& path, Json::ArrayIndex i, const Json::Value& v) override {
    const std::string at = At(path, i);
    if (path == "users") {
      // Each table has its own Unique, so a local and an LDAP user may share a name or a number,
      // while two local users may not.
      User(v, at, UserKind::kLocal, users_, &out_->users);
    } else if (path == "ldap.users") {
      User(v, at, UserKind::kLdap, ldap_users_, &out_->ldap_users);
    } else if (path == "domain.users") {
      User(v, at, UserKind::kDomain, domain_users_, &out_->domain_users);
    } else if (path == "groups") {
      ImportGroup g;
      // Group may leave `g` half filled when it refuses, so `g` is kept only when it returned
      // true.
      if (Group(v, at, true, groups_, &g)) out_->groups.push_back(std::move(g));
    } else if (path == "ldap.groups") {
      ImportGroup g;
      if (Group(v, at, false, ldap_groups_, &g)) out_->ldap_groups.push_back(std::move(g));
    } else if (path == "domain.groups") {
      DomainGroup(v, at);
    } else if (path == "events") {
      Event(v, at);
    } else if (path == "reloads") {
      Reload(v, at);
    }
    return !Full();
  }

 private:
  struct Problem {
    int rank;
    std::string line;
  };

  // Returns false so that a check can record its problem and refuse in one statement. Once the
  // list is full the text is dropped, but the answer is still false.
  bool Fail(const std::string& place, const std::string& problem) {
    if (!Full())
      problems_.push_back({SectionRank(place), place.empty() ? problem : place + ": " + problem});
    return false;
  }

  bool Full() const { return problems_.size() >= kMaxImportErrors; }

  void NoteNul(const std::string& place, const std::string& text) {
    // The <= lets in one place more than kMaxImportErrors, 101 in all, which makes the list built
    // from them in Write run over its limit and show that it was cut.
    if (text.find('\0') != std::string::npos && out_->nul_places.size() <= kMaxImportErrors)
      out_->nul_places.push_back(place);
  }

  // Judges every element of the array `v` with `one`, going on past a
  // refused one until the list of problems is full; true when all passed.
  template <typename One>
  bool Each(const Json::Value& v, One one) {
    bool ok = true;
    for (Json::ArrayIndex i = 0; i < v.size(); ++i) {
      if (one(i)) continue;
      ok = false;
      // The failure just seen is already in the list, so the elements after it are skipped only
      // when no further problem could be recorded.
      if (Full()) break;
    }
    return ok;
  }

  static std::string Quote(const std::string& text) { return QuoteForProblem(text); }

  static std::string At(const std::string& base, const std::string& key) {
    return base.empty() ? key : base + "." + key;
  }
  static std::string At(const std::string& base, Json::ArrayIndex i) {
    return base + "[" + std::to_string(i) + "]";
  }

  // `obj` must already be known to be an object, which is why callers run Object first. Only the
  // first unknown key is reported.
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
    // A NUL is valid UTF-8, so the text is accepted and only its place is noted. *out is written
    // on success alone, so a refused value leaves a default in place.
    NoteNul(place, text);
    *out = std::move(text);
    return true;
  }

  // Absent leaves *out and *given as they were.
  bool OptText(const Json::Value& v, const std::string& place, std::string* out,
               bool* given = nullptr) {
    // A null counts as not given, so a merge keeps the stored text, while "" is a given value and
    // clears it.
    if (Absent(v)) return true;
    if (!Text(v, place, out)) return false;
    if (given) *given = true;
    return true;
  }

  // Keeps absent apart from empty: without the key *out has no value, with "" it holds an empty
  // string.
  bool OptText(const Json::Value& v, const std::string& place, std::optional<std::string>* out) {
    if (Absent(v)) return true;
    std::string text;
    if (!Text(v, place, &text)) return false;
    *out = std::move(text);
    return true;
  }

  bool Name(const Json::Value& v, const std::string& place, std::string* out) {
    // Checked before Text so that a missing name is reported as missing and not as having the
    // wrong type.
    if (Absent(v)) return Fail(place, "is missing");
    if (!Text(v, place, out)) return false;
    if (out->empty()) return Fail(place, "must not be empty");
    return true;
  }

  // Takes only JSON true and false, not 1 or "true". Null fails as well, so a caller with an
  // optional flag tests Absent first.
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
    // The stored type is compared instead of asking JsonCpp whether the value fits an integer,
    // because that question is also answered with yes for 1.0.
    if (v.type() == Json::intValue) {
      value = v.asInt64();
      in_range = value >= lo && value <= hi;
    } else if (v.type() == Json::uintValue) {
      uint64_t u = v.asUInt64();
      // Compared as unsigned before the cast: 18446744073709551615 would turn into -1 and pass for
      // a range that starts below zero, such as that of "level". `hi` must not be negative, or
      // this cast would make it a huge limit.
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
    // The range ends at kMaxId, so the cast to 32 bits below loses nothing.
    if (!Whole(v, place, 0, kMaxId, &value)) return false;
    *out = static_cast<uint32_t>(value);
    return true;
  }

  bool Names(const Json::Value& v, const std::string& place, std::vector<std::string>* out,
             bool* given = nullptr) {
    if (Absent(v)) return true;
    if (!v.isArray()) return Fail(place, "must be an array of names");
    // Set for an empty array as well: in a merge "members": [] empties a group, while leaving the
    // key out keeps its members.
    if (given) *given = true;
    out->reserve(v.size());
    // Goes on after a bad name, so one list can report several problems, each with its index.
    return Each(v, [&](Json::ArrayIndex i) {
      std::string name;
      if (!Name(v[i], At(place, i), &name)) return false;
      out->push_back(std::move(name));
      return true;
    });
  }

  // Null is refused here, so a caller for which the object is optional tests Absent first.
  bool Object(const Json::Value& v, const std::string& place) {
    if (!v.isObject()) return Fail(place, "must be an object");
    return true;
  }

  // Names and numbers are unique per table; names without regard to case.
  class Unique {
   public:
    bool Name(Reader* r, const std::string& place, const std::string& name) {
      // The name is recorded even if its entry is refused later on, so a second "staff" after a
      // faulty "Staff" is still reported. The problem names the place of the later entry.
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

  void Config(const Json::Value& v) {
    if (Absent(v)) return;
    if (!Object(v, "config")) return;
    for (const std::string& key : v.getMemberNames()) {
      const Json::Value& value = v[key];
      // A key is stored text too; its bytes stay out of the message.
      if (!IsValidUtf8(key)) {
        Fail("config", "a key is not valid UTF-8");
        // The first problem ends this section, but the walk goes on to the next ones.
        return;
      }
      std::string place = At("config", key);
      NoteNul(place, key);
      if (value.isString()) {
        std::string text;
        if (!Text(value, place, &text)) return;
        out_->config.emplace_back(key, text);
      } else if (value.type() == Json::intValue || value.type() == Json::uintValue) {
        // The store keeps config values as text, so a whole number is written out in decimal: 5
        // becomes "5". Values such as 1.5 or true are refused below.
        out_->config.emplace_back(key, value.type() == Json::intValue
                                           ? std::to_string(value.asInt64())
                                           : std::to_string(value.asUInt64()));
      } else {
        Fail(place, "must be a string");
        return;
      }
    }
  }

  // `place` is the path in the file and `state_key` the name in the store, such as "ldap.bound"
  // and "ldap_bound". An absent flag adds no entry, so a merge leaves the stored one alone.
  void StateFlag(const Json::Value& v, const std::string& place, const char* state_key) {
    if (Absent(v)) return;
    bool flag = false;
    if (Flag(v, place, &flag)) out_->state.emplace_back(state_key, flag);
  }

  // Local users (with description and enabled), LDAP users (name and uid)
  // or domain users (with real_name), by `kind`.
  void User(const Json::Value& u, const std::string& at, UserKind kind, Unique& unique,
            std::vector<ImportUser>* out) {
    if (!Object(u, at)) return;
    bool ok = kind == UserKind::kLocal    ? Keys(u, at, {"name", "uid", "description", "enabled"})
              : kind == UserKind::kDomain ? Keys(u, at, {"name", "uid", "real_name"})
                                          : Keys(u, at, {"name", "uid"});
    if (!ok) return;
    ImportUser user;
    // The chain stops at the first failure, so a user adds at most one problem here. The name is
    // recorded before the uid is read, so a user with a bad uid still takes up its name.
    if (!Name(u["name"], At(at, "name"), &user.name) ||
        !unique.Name(this, At(at, "name"), user.name) || !Id(u["uid"], At(at, "uid"), &user.uid) ||
        !unique.Number(this, At(at, "uid"), user.uid))
      return;
    if (kind == UserKind::kLocal) {
      if (!OptText(u["description"], At(at, "description"), &user.description,
                   &user.has_description))
        return;
      if (!Absent(u["enabled"])) {
        if (!Flag(u["enabled"], At(at, "enabled"), &user.enabled)) return;
        // Set only when the file gave the key, since `enabled` is true by default and a merge
        // could not otherwise tell a given true from a missing key.
        user.has_enabled = true;
      }
    }
    if (kind == UserKind::kDomain && !OptText(u["real_name"], At(at, "real_name"), &user.real_name))
      return;
    out->push_back(std::move(user));
  }

  // A local group (its name judged by the local rules) or an LDAP group.
  bool Group(const Json::Value& g, const std::string& at, bool local, Unique& unique,
             ImportGroup* group) {
    // `local` changes only how the name is judged; the keys and the checks for duplicates are the
    // same for LDAP groups.
    if (!Object(g, at) || !Keys(g, at, {"name", "gid", "description", "members"})) return false;
    if (!Name(g["name"], At(at, "name"), &group->name)) return false;
    if (local) {
      // The rules for new or changed names (reserved "users", no format
      // characters or edge white space) do not apply to stored ones.
      Status s = CheckStoredLocalGroupName(group->name);
      if (!s.ok())
        return Fail(At(at, "name"), "invalid name " + Quote(group->name) + ": " + s.message());
    }
    return unique.Name(this, At(at, "name"), group->name) &&
           Id(g["gid"], At(at, "gid"), &group->gid) &&
           unique.Number(this, At(at, "gid"), group->gid) &&
           OptText(g["description"], At(at, "description"), &group->description,
                   &group->has_description) &&
           Names(g["members"], At(at, "members"), &group->members, &group->has_members);
  }

  void DomainGroup(const Json::Value& g, const std::string& at) {
    if (!Object(g, at) || !Keys(g, at, {"name", "gid", "domain", "ou", "description", "fullname",
                                        "email", "managedby", "members"}))
      return;
    ImportDomainGroup dg;
    if (!Name(g["name"], At(at, "name"), &dg.group.name)) return;
    // A domain group needs its domain in front of the name. Only the first backslash counts: in
    // "CORP\staff" it is at index 4, and the text before it is "CORP".
    size_t slash = dg.group.name.find('\\');
    if (slash == std::string::npos) {
      Fail(At(at, "name"), "must be a full name such as CORP\\staff");
      return;
    }
    // Has to come before "domain" is read below, because OptText leaves the field alone when the
    // key is absent and this default then stands. Set later, it would overwrite what the file
    // gave.
    dg.fields.domain = dg.group.name.substr(0, slash);
    if (!domain_groups_.Name(this, At(at, "name"), dg.group.name) ||
        !Id(g["gid"], At(at, "gid"), &dg.group.gid) ||
        !domain_groups_.Number(this, At(at, "gid"), dg.group.gid) ||
        !OptText(g["domain"], At(at, "domain"), &dg.fields.domain, &dg.has_domain) ||
        !OptText(g["ou"], At(at, "ou"), &dg.fields.ou, &dg.has_ou) ||
        !OptText(g["description"], At(at, "description"), &dg.fields.description) ||
        !OptText(g["fullname"], At(at, "fullname"), &dg.fields.fullname) ||
        !OptText(g["email"], At(at, "email"), &dg.fields.email) ||
        !OptText(g["managedby"], At(at, "managedby"), &dg.fields.managedby) ||
        !Names(g["members"], At(at, "members"), &dg.group.members, &dg.group.has_members))
      return;
    out_->domain_groups.push_back(std::move(dg));
  }

  void Admins(const Json::Value& admins) {
    if (Absent(admins)) return;
    if (!Object(admins, "domain.admins") || !Keys(admins, "domain.admins", {"groups", "users"}))
      return;
    // The result is not needed, as a problem is already recorded; both lists are judged so that
    // one bad name does not hide the problems of the other.
    Names(admins["groups"], "domain.admins.groups", &out_->admin_groups, &out_->has_admin_groups);
    Names(admins["users"], "domain.admins.users", &out_->admin_users, &out_->has_admin_users);
  }

  void Failures(const Json::Value& v) {
    if (Absent(v)) return;
    if (!Object(v, "failures")) return;
    for (const std::string& name : v.getMemberNames()) {
      std::string at = At("failures", name);
      if (!IsLibraryFunction(name)) {
        Fail(at, "not a library function");
        return;
      }
      // Sets only the name; `number` and `after` keep their defaults until FailureOf fills them.
      ImportFailure f{name};
      if (!FailureOf(v[name], at, &f)) return;
      out_->failures.push_back(std::move(f));
    }
  }

  // A number, or {"number": N, "after": A} for an enumeration that delivers
  // through a callback.
  bool FailureOf(const Json::Value& v, const std::string& at, ImportFailure* f) {
    // The short form sets `number` alone and leaves `after` at -1, which means failing at once.
    // Null takes this way too and is reported as missing.
    if (!v.isObject()) return Whole(v, at, 1, 0x7fffffff, &f->number);
    if (!Keys(v, at, {"number", "after"})) return false;
    if (!Whole(v["number"], at + ".number", 1, 0x7fffffff, &f->number)) return false;
    if (Absent(v["after"])) return true;
    // A function without a callback delivers no results one by one, so there would be nothing to
    // count.
    if (!DeliversThroughCallback(f->name))
      return Fail(at + ".after", "only for an enumeration with a callback");
    // The range starts at 0, so a file cannot spell out -1: to fail at once it leaves "after" out,
    // while 0 means failing before the first result is delivered.
    return Whole(v["after"], at + ".after", 0, 0x7fffffff, &f->after);
  }

  void Event(const Json::Value& e, const std::string& at) {
    if (!Object(e, at) || !Keys(e, at, {"event", "texts", "facility", "level", "time", "caller"}))
      return;
    EventRow event;
    int64_t number = 0;
    // Unlike an id, an event number may use all 32 bits, so 4294967295 is allowed and the cast
    // below still loses nothing.
    if (!Whole(e["event"], At(at, "event"), 0, 4294967295LL, &number)) return;
    event.event = static_cast<uint32_t>(number);
    // Absent has to be tested first, because Whole reports a missing value as a problem. Without
    // the key the field keeps the default of EventRow, as it does for the other optional keys of
    // an event.
    if (!Absent(e["facility"]) &&
        !Whole(e["facility"], At(at, "facility"), INT32_MIN, INT32_MAX, &event.facility))
      return;
    if (!Absent(e["level"]) &&
        !Whole(e["level"], At(at, "level"), INT32_MIN, INT32_MAX, &event.level))
      return;
    if (!Absent(e["time"])) {
      std::string text;
      int64_t ms = 0;
      if (!Text(e["time"], At(at, "time"), &text)) return;
      // The time is parsed into a local first, so the event's own field changes only when the text
      // is a valid time.
      if (!ParseEventTime(text, &ms)) {
        Fail(At(at, "time"), "must be a time such as 2026-12-23T10:00:00.123Z");
        return;
      }
      event.time_ms = ms;
    }
    if (!OptText(e["caller"], At(at, "caller"), &event.caller)) return;
    const Json::Value& texts = e["texts"];
    std::string tat = At(at, "texts");
    if (!Absent(texts)) {
      // The loop below fills event.texts[0] to [3] by index, so the length must be exactly 4. A
      // null among them is refused as not being a string; a text that is not needed has to be "".
      if (!texts.isArray() || texts.size() != 4) {
        Fail(tat, "must be an array of 4 strings");
        return;
      }
      for (Json::ArrayIndex t = 0; t < 4; ++t)
        if (!Text(texts[t], At(tat, t), &event.texts[t])) return;
    }
    out_->events.push_back(std::move(event));
  }

  // Types are not checked for duplicates: two elements with the same type give two entries, and
  // each is inserted.
  void Reload(const Json::Value& r, const std::string& at) {
    if (!Object(r, at) || !Keys(r, at, {"type"})) return;
    int64_t type = 0;
    if (!Whole(r["type"], At(at, "type"), INT32_MIN, INT32_MAX, &type)) return;
    out_->reloads.push_back(type);
  }

  ImportData* out_;
  std::vector<Problem> problems_;
  // They live as long as the Reader because elements arrive one at a time, and a duplicate can be
  // any distance from the first entry with that name.
  Unique users_, ldap_users_, domain_users_, groups_, ldap_groups_, domain_groups_;
};

}  // namespace

int ReadImport(ByteSource& source, ImportData* out, std::string* error) {
  Reader reader(out);
  if (!WalkJson(source, reader, error)) return KLIB_ERR_PARAM;
  // A walk that reached its end may still have met refused entries, so success needs both checks.
  if (!reader.ok()) {
    *error = reader.error();
    return KLIB_ERR_PARAM;
  }
  return 0;
}

}  // namespace kova::accounts
