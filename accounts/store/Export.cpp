// Export: the whole store in the import shape, from one read snapshot.
#include <json/value.h>
#include <json/writer.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kova/accounts/Admin.h"
#include "kova/accounts/Events.h"
#include "kova/common/Utf8.h"
#include "kova/klib_error.h"
#include "store/Db.h"
#include "store/Events.h"
#include "store/ImportRules.h"
#include "store/Lookup.h"
#include "store/ReadSnapshot.h"

namespace kova::accounts {

namespace {

// Runs constant `sql` and hands each row to `row`.
template <typename Row>
Status EachRow(Session* db, const char* sql, Row row) {
  // The callback's result is ignored, so it can neither stop the read nor report an error. Callers
  // that need a further query per row collect ids first and run it afterwards.
  Stmt s;
  KOVA_TRY(Prepare(db, sql, &s));
  for (bool more = true;;) {
    KOVA_TRY(Step(s.get(), &more));
    if (!more) return Status::Ok();
    row(s.get());
  }
}

Json::Value UInt(Statement* s, int i) {
  return Json::Value(static_cast<Json::UInt64>(ColumnInt(s, i)));
}

// Signed, unlike UInt, so that a negative number keeps its sign in the JSON.
Json::Value Int(Statement* s, int i) {
  return Json::Value(static_cast<Json::Int64>(ColumnInt(s, i)));
}

// Starts from an empty array, so a group without members is exported as [] and not as null.
Status Members(Session* db, AUTH_TYPE type, int64_t id, Json::Value* out) {
  MemberList names;
  KOVA_TRY(GroupMembers(db, type, id, &names));
  *out = Json::Value(Json::arrayValue);
  for (size_t i = 0; i < names.size(); ++i) out->append(std::string(names.name(i)));
  return Status::Ok();
}

// Groups with name, gid, description and members; `type` picks the member table.
Status Groups(Session* db, const char* sql, AUTH_TYPE type, Json::Value* out) {
  *out = Json::Value(Json::arrayValue);
  // Filled in step with the array: ids[i] is the database id of (*out)[i]. The id is needed to
  // find the members but is not exported, so it is kept beside the JSON.
  std::vector<int64_t> ids;
  KOVA_TRY(EachRow(db, sql, [&](Statement* s) {
    Json::Value g(Json::objectValue);
    ids.push_back(ColumnInt(s, 0));
    g["name"] = ColumnText(s, 1);
    g["gid"] = UInt(s, 2);
    g["description"] = ColumnText(s, 3);
    out->append(g);
  }));
  // Second pass, once the group SELECT has been read to its end: the members of ids[0] go into the
  // first group, those of ids[1] into the second. Skipping a row in only one of the two lists
  // would give groups the wrong members.
  for (Json::ArrayIndex i = 0; i < out->size(); ++i)
    KOVA_TRY(Members(db, type, ids[i], &(*out)[i]["members"]));
  return Status::Ok();
}

Status Flag(Session* db, const char* key, Json::Value* out) {
  bool value = false;
  KOVA_TRY(ReadState(db, key, &value));
  *out = value;
  return Status::Ok();
}

// Fills `root` section by section, and must run inside the caller's snapshot for the sections to
// agree with each other. References such as `ldap` and `domain` stay usable while siblings are
// added, because JsonCpp keeps children in a map. The first failing read ends the work and leaves
// `root` partly filled, so the caller must not write it out then.
Status Build(Session* db, Json::Value* root) {
  Json::Value& config = (*root)["config"] = Json::Value(Json::objectValue);
  KOVA_TRY(EachRow(db, "SELECT key, value FROM config ORDER BY key", [&](Statement* s) {
    config[ColumnText(s, 0)] = ColumnText(s, 1);
  }));

  Json::Value& users = (*root)["users"] = Json::Value(Json::arrayValue);
  // Ordering by id gives the array a fixed order; without ORDER BY, SQLite promises none.
  KOVA_TRY(EachRow(db, "SELECT name, uid, description, enabled FROM users ORDER BY id",
                   [&](Statement* s) {
                     Json::Value u(Json::objectValue);
                     u["name"] = ColumnText(s, 0);
                     u["uid"] = UInt(s, 1);
                     u["description"] = ColumnText(s, 2);
                     u["enabled"] = ColumnInt(s, 3) != 0;
                     users.append(u);
                   }));
  KOVA_TRY(Groups(db, "SELECT id, name, gid, description FROM groups ORDER BY id",
                  AUTH_TYPE_LOCAL, &(*root)["groups"]));

  Json::Value& ldap = (*root)["ldap"] = Json::Value(Json::objectValue);
  KOVA_TRY(Flag(db, "ldap_bound", &ldap["bound"]));
  KOVA_TRY(Groups(db, "SELECT id, name, gid, description FROM ldap_groups ORDER BY id",
                  AUTH_TYPE_LDAP, &ldap["groups"]));
  Json::Value& ldap_users = ldap["users"] = Json::Value(Json::arrayValue);
  KOVA_TRY(EachRow(db, "SELECT name, uid FROM ldap_users ORDER BY id", [&](Statement* s) {
    Json::Value u(Json::objectValue);
    u["name"] = ColumnText(s, 0);
    u["uid"] = UInt(s, 1);
    ldap_users.append(u);
  }));

  Json::Value& domain = (*root)["domain"] = Json::Value(Json::objectValue);
  KOVA_TRY(Flag(db, "domain_joined", &domain["joined"]));
  KOVA_TRY(Flag(db, "domain_building", &domain["building"]));
  KOVA_TRY(Flag(db, "trust_domains", &domain["trust_domains"]));
  Json::Value& dgroups = domain["groups"] = Json::Value(Json::arrayValue);
  // The same two passes as in Groups, written out here because domain groups carry five more
  // columns than Groups reads: domain, ou, fullname, email and managedby.
  std::vector<int64_t> ids;
  KOVA_TRY(EachRow(db,
                   "SELECT id, name, gid, domain, ou, description, fullname, email, managedby "
                   "FROM domain_groups ORDER BY id",
                   [&](Statement* s) {
                     Json::Value g(Json::objectValue);
                     ids.push_back(ColumnInt(s, 0));
                     g["name"] = ColumnText(s, 1);
                     g["gid"] = UInt(s, 2);
                     g["domain"] = ColumnText(s, 3);
                     g["ou"] = ColumnText(s, 4);
                     g["description"] = ColumnText(s, 5);
                     g["fullname"] = ColumnText(s, 6);
                     g["email"] = ColumnText(s, 7);
                     g["managedby"] = ColumnText(s, 8);
                     dgroups.append(g);
                   }));
  for (Json::ArrayIndex i = 0; i < dgroups.size(); ++i)
    KOVA_TRY(Members(db, AUTH_TYPE_DOMAIN, ids[i], &dgroups[i]["members"]));
  Json::Value& dusers = domain["users"] = Json::Value(Json::arrayValue);
  KOVA_TRY(EachRow(db, "SELECT name, uid, real_name FROM domain_users ORDER BY id",
                   [&](Statement* s) {
                     Json::Value u(Json::objectValue);
                     u["name"] = ColumnText(s, 0);
                     u["uid"] = UInt(s, 1);
                     u["real_name"] = ColumnText(s, 2);
                     dusers.append(u);
                   }));
  Json::Value& admins = domain["admins"] = Json::Value(Json::objectValue);
  // Both lists are created before the read, so that a store without administrators of one kind
  // still exports an empty array for it.
  admins["groups"] = Json::Value(Json::arrayValue);
  admins["users"] = Json::Value(Json::arrayValue);
  KOVA_TRY(EachRow(db, "SELECT kind, name FROM domain_admins ORDER BY kind, pos",
                   [&](Statement* s) {
                     // Sorting by kind and then pos keeps each list in its own stored order. Any
                     // kind other than "group" goes to the users.
                     admins[ColumnText(s, 0) == "group" ? "groups" : "users"].append(
                         ColumnText(s, 1));
                   }));

  Json::Value& failures = (*root)["failures"] = Json::Value(Json::objectValue);
  KOVA_TRY(EachRow(db, "SELECT name, number, after FROM failures ORDER BY name",
                   [&](Statement* s) {
                     // Written first as a bare number, which stands when `after` is negative.
                     // Otherwise the same entry is replaced by an object: number 5 with after -1
                     // gives 5, while number 5 with after 0 gives {"number": 5, "after": 0}.
                     Json::Value& failure = failures[ColumnText(s, 0)] = Int(s, 1);
                     if (ColumnInt(s, 2) < 0) return;
                     failure = Json::Value(Json::objectValue);
                     failure["number"] = Int(s, 1);
                     failure["after"] = Int(s, 2);
                   }));

  // facility and level appear only when they differ from the module's (2, 1);
  // time only when it was recorded.
  Json::Value& events = (*root)["events"] = Json::Value(Json::arrayValue);
  std::vector<EventRow> rows;
  // No time bound and no limit: the whole log, oldest first, including events without a time.
  KOVA_TRY(ReadEventRows(db, std::nullopt, -1, &rows));
  for (const EventRow& row : rows) {
    Json::Value e(Json::objectValue);
    // If either differs, both are written: facility 2 with level 3 gives both keys.
    if (row.facility != 2 || row.level != 1) {
      e["facility"] = Json::Value(static_cast<Json::Int64>(row.facility));
      e["level"] = Json::Value(static_cast<Json::Int64>(row.level));
    }
    if (row.time_ms) e["time"] = FormatEventTime(*row.time_ms);
    e["caller"] = row.caller;
    // JSON has no hexadecimal numbers, so 0x11800600 appears as 293602816.
    e["event"] = Json::Value(static_cast<Json::UInt64>(row.event));
    Json::Value& texts = e["texts"] = Json::Value(Json::arrayValue);
    // All four texts are written, empty ones too, so a text's index keeps its meaning.
    for (const std::string& t : row.texts) texts.append(t);
    events.append(e);
  }
  Json::Value& reloads = (*root)["reloads"] = Json::Value(Json::arrayValue);
  KOVA_TRY(EachRow(db, "SELECT type FROM reloads ORDER BY id", [&](Statement* s) {
    Json::Value r(Json::objectValue);
    r["type"] = Int(s, 0);
    reloads.append(r);
  }));
  return Status::Ok();
}

// The places of `v` (import paths: "users[2].description", "config.KEY")
// whose text or key is not valid UTF-8, which JSON cannot carry; one more
// than kMaxImportErrors at most.
void InvalidTexts(const Json::Value& v, const std::string& place, std::vector<std::string>* out) {
  if (out->size() > kMaxImportErrors) return;
  if (v.isString()) {
    if (!IsValidUtf8(v.asString())) out->push_back(place);
  } else if (v.isArray()) {
    for (Json::ArrayIndex i = 0; i < v.size(); ++i)
      InvalidTexts(v[i], place + "[" + std::to_string(i) + "]", out);
  } else if (v.isObject()) {
    for (const std::string& key : v.getMemberNames()) {
      if (!IsValidUtf8(key)) {
        // The key itself cannot be quoted in the message, as it is the invalid text, so only its
        // parent's place is named. The value under it is not searched.
        out->push_back(place + ": a key");
        continue;
      }
      // The root's place is empty, so top-level keys get no leading dot: "users", then "users[2]",
      // then "users[2].description".
      InvalidTexts(v[key], place.empty() ? key : place + "." + key, out);
    }
  }
}

}  // namespace

// Returns 0 or an error number. `*out` is assigned only after the reads and the text check have
// succeeded, so on failure the caller's string is unchanged. `error` may be null.
int ExportJson(std::string* out, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  if (!out) {
    *error = "no output given";
    return KLIB_ERR_PARAM;
  }
  Session* db = nullptr;
  Json::Value root(Json::objectValue);
  Status s = Connection(&db);
  // Begun before Build and held until return, so its many SELECTs all see one state of the store.
  ReadSnapshot snapshot;
  if (s.ok()) s = snapshot.Begin(db);
  if (s.ok()) s = Build(db, &root);
  if (!s.ok()) {
    *error = "cannot read the store: " + s.message();
    return s.number();
  }
  // Old embedded stores may hold such text; written as it is, it would make
  // the file no JSON, and replaced, it would be lost unseen.
  std::vector<std::string> invalid;
  // The whole tree is searched before anything is written, so one run can report several bad
  // places.
  InvalidTexts(root, "", &invalid);
  if (!invalid.empty()) {
    ImportProblems problems;
    for (const std::string& place : invalid)
      problems.Add(place, "not valid UTF-8, which JSON cannot carry; change it and export again");
    *error = problems.Text();
    return KLIB_ERR_STORE;
  }
  // Object keys come out sorted, so the text is stable.
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "  ";
  builder["emitUTF8"] = true;
  *out = Json::writeString(builder, root) + "\n";
  return 0;
}

}  // namespace kova::accounts
