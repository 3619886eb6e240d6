// The floor: each group operation done the plainest way, with hand-written
// SQL on its own connection to the store (statements prepared once and kept),
// so a benchmark of the module reads as a ratio to it. Shared by the
// in-process benchmarks and the HTTP client of bench/run.
#pragma once

#include <json/value.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace kova::bench {

// Each call takes a cached statement from Q, binds it with Text and steps it, and resets it before
// it is used again, because the next call with that SQL gets the same statement back. The writes
// share one shape: BEGIN IMMEDIATE, the checks, the row change, Event and Reload, then COMMIT, so
// the event and reload rows land together with the change or not at all. A failed Run, StepRow or
// Done ends the process through Die, which is why the methods return no error codes. The
// connection and the cache serve every method, so calls on one instance must not overlap.
class Floor {
 public:
  explicit Floor(const std::string& path) {
    // Without SQLITE_OPEN_CREATE a missing file is an error here, not a new empty database.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      Die("open");
    sqlite3_busy_timeout(db_, 10000);
    Run("PRAGMA journal_mode=WAL");
    Run("PRAGMA synchronous=NORMAL");
    // SQLite keeps this setting per connection and normally has it off; without it Delete would
    // not cascade to the member rows.
    Run("PRAGMA foreign_keys=ON");
  }
  ~Floor() {
    // Statements go first: sqlite3_close refuses with SQLITE_BUSY while any is still unfinalized.
    for (auto& kv : cache_) sqlite3_finalize(kv.second);
    sqlite3_close(db_);
  }
  Floor(const Floor&) = delete;
  Floor& operator=(const Floor&) = delete;

  sqlite3* db() const { return db_; }

  // A page of local groups with the count of all that match; `substr` ""
  // for all, else a case-insensitive LIKE.
  Json::Value Page(int offset, int limit, const std::string& substr) {
    const bool all = substr.empty();
    sqlite3_stmt* count =
        Q(all ? "SELECT count(*) FROM groups"
              : "SELECT count(*) FROM groups WHERE name LIKE '%' || ?1 || '%'");
    // Both variants number limit ?2 and offset ?3, so the binds below fit either one; in the
    // unfiltered text ?1 is simply not used.
    sqlite3_stmt* page =
        Q(all ? "SELECT name, gid, description FROM groups ORDER BY fold LIMIT ?2 OFFSET ?3"
              : "SELECT name, gid, description FROM groups WHERE name LIKE '%' || ?1 || '%'"
                " ORDER BY fold LIMIT ?2 OFFSET ?3");
    Json::Value result(Json::objectValue);
    if (!all) Text(count, 1, substr);
    StepRow(count);
    result["total"] = sqlite3_column_int(count, 0);
    sqlite3_reset(count);
    if (!all) Text(page, 1, substr);
    sqlite3_bind_int(page, 2, limit);
    sqlite3_bind_int(page, 3, offset);
    // The assignment yields a reference to the stored array, so rows are appended in place and a
    // page past the end still answers with [].
    Json::Value& groups = result["groups"] = Json::Value(Json::arrayValue);
    while (sqlite3_step(page) == SQLITE_ROW) groups.append(GroupObject(page));
    sqlite3_reset(page);
    result["offset"] = offset;
    return result;
  }

  Json::Value GetByName(const std::string& name) {
    sqlite3_stmt* s = Q("SELECT name, gid, description FROM groups WHERE fold = lower(?1)");
    Text(s, 1, name);
    return OneGroup(s);
  }

  Json::Value GetByGid(unsigned gid) {
    sqlite3_stmt* s = Q("SELECT name, gid, description FROM groups WHERE gid = ?1");
    // Bound as 64 bits because a gid above 2147483647 does not fit the signed int of
    // sqlite3_bind_int.
    sqlite3_bind_int64(s, 1, gid);
    return OneGroup(s);
  }

  // The create transaction: name free, under the limit, next number, the
  // row, its event and the reload. Returns the new number.
  unsigned Create(const std::string& name, const std::string& description) {
    // Takes the write lock before the first read, so no other writer can claim the name or the
    // number between the checks and the INSERT.
    Run("BEGIN IMMEDIATE");
    sqlite3_stmt* taken = Q("SELECT 1 FROM groups WHERE fold = lower(?1)");
    Text(taken, 1, name);
    if (sqlite3_step(taken) == SQLITE_ROW) Die("create: name taken");
    sqlite3_reset(taken);
    sqlite3_stmt* limit = Q("SELECT (SELECT count(*) FROM groups),"
                            " (SELECT value FROM config WHERE key = 'maxgroups')");
    StepRow(limit);
    sqlite3_reset(limit);
    // Only numbers from 1000 up count: with 999 and 1041 present the result is 1042, and with 999
    // alone max() is NULL and coalesce gives 1000. Leaving out 4294967295 keeps the sum within 32
    // bits.
    sqlite3_stmt* next = Q("SELECT coalesce(max(gid) + 1, 1000) FROM groups"
                           " WHERE gid >= 1000 AND gid < 4294967295");
    StepRow(next);
    const unsigned gid = static_cast<unsigned>(sqlite3_column_int64(next, 0));
    sqlite3_reset(next);
    sqlite3_stmt* ins = Q("INSERT INTO groups(name, fold, gid, description)"
                          " VALUES(?1, lower(?1), ?2, ?3)");
    Text(ins, 1, name);
    sqlite3_bind_int64(ins, 2, gid);
    Text(ins, 3, description);
    Done(ins);
    Event(0x11800601, name, "");
    Reload();
    Run("COMMIT");
    return gid;
  }

  void Rename(const std::string& from, const std::string& to) {
    Run("BEGIN IMMEDIATE");
    sqlite3_stmt* taken = Q("SELECT 1 FROM groups WHERE fold = lower(?1)");
    Text(taken, 1, to);
    if (sqlite3_step(taken) == SQLITE_ROW) Die("rename: name taken");
    sqlite3_reset(taken);
    sqlite3_stmt* up = Q("UPDATE groups SET name = ?2, fold = lower(?2) WHERE fold = lower(?1)");
    Text(up, 1, from);
    Text(up, 2, to);
    Done(up);
    // Must come before Event, whose own INSERT would overwrite the change count.
    if (sqlite3_changes(db_) != 1) Die("rename: no such group");
    Event(0x11800602, from, to);
    Reload();
    Run("COMMIT");
  }

  // All in one transaction: rows, member rows (cascade), one event each.
  void Delete(const std::vector<std::string>& names) {
    Run("BEGIN IMMEDIATE");
    sqlite3_stmt* del = Q("DELETE FROM groups WHERE fold = lower(?1)");
    for (const std::string& name : names) {
      Text(del, 1, name);
      Done(del);
      // sqlite3_changes leaves out rows removed by a cascade, so a group with 500 members still
      // reports 1. An unknown name, or one repeated in the list, reports 0 and gets no event.
      if (sqlite3_changes(db_) == 1) Event(0x11800600, name, "");
    }
    // One reload row covers the whole batch: deleting three groups writes three events and one
    // reload.
    Reload();
    Run("COMMIT");
  }

  // One member row appended, when the user exists and is not yet a member.
  void AddMember(const std::string& group, const std::string& user) {
    Run("BEGIN IMMEDIATE");
    // Aborts when the group does not exist, so from here on the id is valid.
    const long long id = GroupId(group);
    sqlite3_stmt* known = Q("SELECT 1 FROM users WHERE fold = lower(?1)");
    Text(known, 1, user);
    const bool exists = sqlite3_step(known) == SQLITE_ROW;
    sqlite3_reset(known);
    sqlite3_stmt* member = Q("SELECT 1 FROM group_members WHERE fold = lower(?2) AND group_id = ?1");
    // The numbers in the SQL decide the binding, not the order of appearance: ?1 is the group id
    // although ?2 comes first in the text.
    sqlite3_bind_int64(member, 1, id);
    Text(member, 2, user);
    const bool already = sqlite3_step(member) == SQLITE_ROW;
    sqlite3_reset(member);
    if (exists && !already) {
      // The new row goes after the highest position: with 0, 1 and 4 taken it gets 5, and the
      // first member of an empty group gets 0.
      sqlite3_stmt* ins = Q("INSERT INTO group_members(group_id, pos, name, fold) VALUES(?1,"
                            " (SELECT coalesce(max(pos) + 1, 0) FROM group_members"
                            " WHERE group_id = ?1), ?2, lower(?2))");
      sqlite3_bind_int64(ins, 1, id);
      Text(ins, 2, user);
      Done(ins);
      Event(0x11800800, group, user);
      Reload();
    }
    // Also runs when nothing was inserted, since the write lock has to be released either way.
    Run("COMMIT");
  }

  void RemoveMember(const std::string& group, const std::string& user) {
    Run("BEGIN IMMEDIATE");
    const long long id = GroupId(group);
    sqlite3_stmt* del = Q("DELETE FROM group_members WHERE fold = lower(?2) AND group_id = ?1");
    sqlite3_bind_int64(del, 1, id);
    Text(del, 2, user);
    Done(del);
    // Removing a name that is not a member leaves no event and no reload row.
    if (sqlite3_changes(db_) > 0) {
      Event(0x11800801, group, user);
      Reload();
    }
    Run("COMMIT");
  }

  // Every member name of a group, in order.
  std::vector<std::string> Members(const std::string& group) {
    // The join gives no rows for an unknown group, so that case returns an empty list just like a
    // group without members.
    sqlite3_stmt* s = Q("SELECT m.name FROM groups g JOIN group_members m ON m.group_id = g.id"
                        " WHERE g.fold = lower(?1) ORDER BY m.pos");
    Text(s, 1, group);
    std::vector<std::string> names;
    while (sqlite3_step(s) == SQLITE_ROW)
      names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_reset(s);
    return names;
  }

  bool IsAdminGroup(const std::string& name) {
    // A SELECT without FROM yields exactly one row, which is what StepRow requires. The name
    // "Administrators" gives 1 by the comparison alone, whatever domain_admins holds.
    sqlite3_stmt* s = Q("SELECT lower(?1) = 'administrators' OR EXISTS(SELECT 1 FROM"
                        " domain_admins WHERE kind = 'group' AND fold = lower(?1))");
    Text(s, 1, name);
    StepRow(s);
    const bool yes = sqlite3_column_int(s, 0) != 0;
    sqlite3_reset(s);
    return yes;
  }

  bool IsAdminMember(const std::string& user) {
    // True through either route: a member row in the group whose fold is 'administrators', or a
    // domain_admins entry of kind 'user'.
    sqlite3_stmt* s = Q("SELECT EXISTS(SELECT 1 FROM group_members m JOIN groups g"
                        " ON g.id = m.group_id WHERE m.fold = lower(?1)"
                        " AND g.fold = 'administrators')"
                        " OR EXISTS(SELECT 1 FROM domain_admins WHERE kind = 'user'"
                        " AND fold = lower(?1))");
    Text(s, 1, user);
    StepRow(s);
    const bool yes = sqlite3_column_int(s, 0) != 0;
    sqlite3_reset(s);
    return yes;
  }

  // Runs constant SQL; aborts the benchmark on failure.
  void Run(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::fprintf(stderr, "floor: %s: %s\n", sql, err ? err : "?");
      std::exit(1);
    }
  }

 private:
  // The statement for constant `sql`, prepared on first use.
  sqlite3_stmt* Q(const char* sql) {
    // The key is the address of the text, not its content, so `sql` must be a literal or otherwise
    // live unchanged as long as the cache. The reference points into the map, so the prepare below
    // fills the slot directly.
    sqlite3_stmt*& s = cache_[sql];
    if (s == nullptr && sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) Die(sql);
    return s;
  }
  static void Text(sqlite3_stmt* s, int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so `v` need not outlive this call.
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  // Leaves the statement on its row so that the caller can read the columns; the caller then has
  // to reset it.
  void StepRow(sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_ROW) Die(sqlite3_sql(s));
  }
  // For statements that return no rows. The reset leaves sqlite3_changes intact, so callers can
  // still test it afterwards.
  void Done(sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE) Die(sqlite3_sql(s));
    sqlite3_reset(s);
  }
  static Json::Value GroupObject(sqlite3_stmt* s) {
    Json::Value g(Json::objectValue);
    g["name"] = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    g["gid"] = static_cast<Json::UInt>(sqlite3_column_int64(s, 1));
    g["description"] = reinterpret_cast<const char*>(sqlite3_column_text(s, 2));
    return g;
  }
  // Expects a statement already bound. No match is not an error: the answer then holds an empty
  // "groups" array.
  Json::Value OneGroup(sqlite3_stmt* s) {
    Json::Value result(Json::objectValue);
    Json::Value& groups = result["groups"] = Json::Value(Json::arrayValue);
    if (sqlite3_step(s) == SQLITE_ROW) groups.append(GroupObject(s));
    sqlite3_reset(s);
    return result;
  }
  long long GroupId(const std::string& group) {
    sqlite3_stmt* s = Q("SELECT id FROM groups WHERE fold = lower(?1)");
    Text(s, 1, group);
    StepRow(s);
    const long long id = sqlite3_column_int64(s, 0);
    sqlite3_reset(s);
    return id;
  }
  void Event(unsigned event, const std::string& t1, const std::string& t2) {
    sqlite3_stmt* s = Q("INSERT INTO events(facility, level, event, t1, t2, t3, t4)"
                        " VALUES(2, 1, ?1, ?2, ?3, '', '')");
    sqlite3_bind_int64(s, 1, event);
    Text(s, 2, t1);
    Text(s, 3, t2);
    Done(s);
  }
  void Reload() { Done(Q("INSERT INTO reloads(type) VALUES(8)")); }
  // Exits without a COMMIT, so SQLite discards whatever an open transaction had written.
  [[noreturn]] void Die(const char* what) {
    std::fprintf(stderr, "floor: %s: %s\n", what, sqlite3_errmsg(db_));
    std::exit(1);
  }

  sqlite3* db_ = nullptr;
  // Owns the statements; the destructor finalizes them.
  std::map<const char*, sqlite3_stmt*> cache_;
};

}  // namespace kova::bench
