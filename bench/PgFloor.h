// The floor on a PostgreSQL store: each group operation of FloorSql.h done
// the plainest way through libpq on its own connection (statements prepared
// once and kept, writes behind the same advisory lock every writer of the
// store takes first), so a benchmark of the module on PostgreSQL reads as a
// ratio to it. The same methods as Floor, for bench_http_client.
#pragma once

#include <json/value.h>
#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kova/accounts/ServerLocks.h"

namespace kova::bench {

// Q is the single path to the server: it prepares a statement on first use, sends the parameters
// as text and returns a result that Rows frees. Writes run between Begin, which opens the
// transaction and takes the lock, and Commit, with the row change, Event and Reload in between.
// Numbers and ids mostly stay text from one query to the next. A failure in Q ends the process
// through Die, so a method that returns has had all its statements accepted.
class PgFloor {
 public:
  explicit PgFloor(const std::string& uri) : conn_(PQconnectdb(uri.c_str())) {
    // PQconnectdb reports failure through the status of the connection object, which also carries
    // the message Die prints.
    if (PQstatus(conn_) != CONNECTION_OK) Die("connect", nullptr);
  }
  ~PgFloor() { PQfinish(conn_); }
  PgFloor(const PgFloor&) = delete;
  PgFloor& operator=(const PgFloor&) = delete;

  Json::Value Page(int offset, int limit, const std::string& substr) {
    const bool all = substr.empty();
    const std::string l = std::to_string(limit), o = std::to_string(offset);
    Json::Value result(Json::objectValue);
    // Unlike SQLite's, the parameters here are renumbered per variant: PostgreSQL must infer a
    // type for each $n and expects exactly that many values. So the limit is $1 without a filter
    // and $2 with one.
    Rows count = all ? Q("SELECT count(*) FROM groups", {})
                     : Q("SELECT count(*) FROM groups WHERE name ILIKE '%' || $1 || '%'", {substr});
    // count(*) returns one row even for an empty table, so row 0 can be read unchecked.
    result["total"] = std::atoi(PQgetvalue(count.get(), 0, 0));
    Rows page = all ? Q("SELECT name, gid, description FROM groups ORDER BY fold LIMIT $1 OFFSET $2",
                        {l, o})
                    : Q("SELECT name, gid, description FROM groups WHERE name ILIKE '%' || $1 || '%'"
                        " ORDER BY fold LIMIT $2 OFFSET $3",
                        {substr, l, o});
    Json::Value& groups = result["groups"] = Json::Value(Json::arrayValue);
    for (int r = 0; r < PQntuples(page.get()); ++r) groups.append(GroupObject(page.get(), r));
    result["offset"] = offset;
    return result;
  }

  Json::Value GetByName(const std::string& name) {
    return OneGroup(Q("SELECT name, gid, description FROM groups WHERE fold = lower($1)", {name}));
  }

  unsigned Create(const std::string& name, const std::string& description) {
    Begin();
    // The temporary result lives until the end of the whole condition, so the pointer from get()
    // is still valid inside PQntuples.
    if (PQntuples(Q("SELECT 1 FROM groups WHERE fold = lower($1)", {name}).get()) > 0)
      Die("create: name taken", nullptr);
    // The group count is read from a single row_counts row, where count(*) would make PostgreSQL
    // scan.
    Q("SELECT (SELECT n FROM row_counts WHERE name = 'groups'),"
      " (SELECT value FROM config WHERE key = 'maxgroups')", {});
    Rows next = Q("SELECT coalesce(max(gid) + 1, 1000) FROM groups"
                  " WHERE gid >= 1000 AND gid < 4294967295", {});
    // Kept as text because it goes straight back as a parameter: "1042" is bound as $3 and parsed
    // to 1042 only for the return value.
    const std::string gid = PQgetvalue(next.get(), 0, 0);
    Q("INSERT INTO groups(name, fold, gid, description) VALUES($1, lower($1), $2, $3)",
      {name, gid, description});
    // Parameters are text, so the event number is in decimal: 293602817 is 0x11800601, the value
    // Floor::Create writes.
    Event("293602817", name, "");
    Reload();
    Commit();
    return static_cast<unsigned>(std::strtoul(gid.c_str(), nullptr, 10));
  }

  void Rename(const std::string& from, const std::string& to) {
    Begin();
    if (PQntuples(Q("SELECT 1 FROM groups WHERE fold = lower($1)", {to}).get()) > 0)
      Die("rename: name taken", nullptr);
    Rows up = Q("UPDATE groups SET name = $2, fold = lower($2) WHERE fold = lower($1)", {from, to});
    // PQcmdTuples gives the affected row count as a string, hence the comparison with "1".
    if (std::string(PQcmdTuples(up.get())) != "1") Die("rename: no such group", nullptr);
    Event("293602818", from, to);
    Reload();
    Commit();
  }

  void Delete(const std::vector<std::string>& names) {
    Begin();
    for (const std::string& name : names) {
      Rows del = Q("DELETE FROM groups WHERE fold = lower($1)", {name});
      // The count covers only rows of groups itself, not cascaded member rows, so "1" means the
      // group existed.
      if (std::string(PQcmdTuples(del.get())) == "1") Event("293602816", name, "");
    }
    Reload();
    Commit();
  }

  void AddMember(const std::string& group, const std::string& user) {
    Begin();
    const std::string id = GroupId(group);
    const bool exists = PQntuples(Q("SELECT 1 FROM users WHERE fold = lower($1)", {user}).get()) > 0;
    const bool already =
        PQntuples(Q("SELECT 1 FROM group_members WHERE fold = lower($2) AND group_id = $1",
                    {id, user}).get()) > 0;
    if (exists && !already) {
      // Appends after the highest position, or at 0 for the first member; the lock from Begin
      // keeps two writers from computing the same one.
      Q("INSERT INTO group_members(group_id, pos, name, fold) VALUES($1,"
        " (SELECT coalesce(max(pos) + 1, 0) FROM group_members WHERE group_id = $1), $2, lower($2))",
        {id, user});
      Event("293603328", group, user);
      Reload();
    }
    Commit();
  }

  void RemoveMember(const std::string& group, const std::string& user) {
    Begin();
    const std::string id = GroupId(group);
    Rows del = Q("DELETE FROM group_members WHERE fold = lower($2) AND group_id = $1", {id, user});
    // "0" means the user was no member; the transaction then commits without an event or reload.
    if (std::string(PQcmdTuples(del.get())) != "0") {
      Event("293603329", group, user);
      Reload();
    }
    Commit();
  }

  std::vector<std::string> Members(const std::string& group) {
    Rows r = Q("SELECT m.name FROM groups g JOIN group_members m ON m.group_id = g.id"
               " WHERE g.fold = lower($1) ORDER BY m.pos",
               {group});
    std::vector<std::string> names;
    for (int i = 0; i < PQntuples(r.get()); ++i) names.emplace_back(PQgetvalue(r.get(), i, 0));
    return names;
  }

 private:
  struct Clear {
    void operator()(PGresult* r) const { PQclear(r); }
  };
  using Rows = std::unique_ptr<PGresult, Clear>;

  // Runs constant `sql` with `params` as text, prepared on first use;
  // aborts the benchmark on failure.
  Rows Q(const char* sql, const std::vector<std::string>& params) {
    std::string& name = prepared_[sql];
    if (name.empty()) {
      // operator[] has already added the entry, so size() counts it: the first statement is "f1",
      // the second "f2". Entries are never removed, so a name is not reused.
      name = "f" + std::to_string(prepared_.size());
      // Zero declared types leaves the server to infer each parameter's type from the SQL, which
      // is what lets numbers travel as text.
      Rows made(PQprepare(conn_, name.c_str(), sql, 0, nullptr));
      if (PQresultStatus(made.get()) != PGRES_COMMAND_OK) Die(sql, made.get());
    }
    std::vector<const char*> values;
    // These pointers borrow from `params`, which outlives the synchronous call below.
    for (const std::string& p : params) values.push_back(p.c_str());
    Rows r(PQexecPrepared(conn_, name.c_str(), static_cast<int>(values.size()), values.data(),
                          nullptr, nullptr, 0));
    const ExecStatusType st = PQresultStatus(r.get());
    // A SELECT that finds nothing still reports PGRES_TUPLES_OK, so only real errors abort;
    // callers check for emptiness with PQntuples.
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) Die(sql, r.get());
    return r;
  }
  // The lock comes before any read of the transaction. Otherwise two writers could both see 1041
  // as the highest gid and both try to insert 1042.
  void Begin() {
    Q("BEGIN", {});
    Q(KOVA_PG_WRITE_LOCK, {});
  }
  void Commit() { Q("COMMIT", {}); }
  static Json::Value GroupObject(const PGresult* r, int row) {
    Json::Value g(Json::objectValue);
    g["name"] = PQgetvalue(r, row, 0);
    g["gid"] = static_cast<Json::UInt>(std::strtoul(PQgetvalue(r, row, 1), nullptr, 10));
    g["description"] = PQgetvalue(r, row, 2);
    return g;
  }
  // Takes ownership of the result, which is freed on return; by then the JSON value holds its own
  // copies of the strings.
  static Json::Value OneGroup(Rows r) {
    Json::Value result(Json::objectValue);
    Json::Value& groups = result["groups"] = Json::Value(Json::arrayValue);
    if (PQntuples(r.get()) > 0) groups.append(GroupObject(r.get(), 0));
    return result;
  }
  // The id is returned as text, ready to be the $1 of the member queries; a missing group aborts.
  std::string GroupId(const std::string& group) {
    Rows r = Q("SELECT id FROM groups WHERE fold = lower($1)", {group});
    if (PQntuples(r.get()) != 1) Die("no such group", nullptr);
    return PQgetvalue(r.get(), 0, 0);
  }
  void Event(const char* event, const std::string& t1, const std::string& t2) {
    Q("INSERT INTO events(facility, level, event, t1, t2, t3, t4) VALUES(2, 1, $1, $2, $3, '', '')",
      {event, t1, t2});
  }
  void Reload() { Q("INSERT INTO reloads(type) VALUES(8)", {}); }
  // Pass the result when a statement failed, as it holds the server's message; with null the
  // connection's last message is printed instead.
  [[noreturn]] void Die(const char* what, const PGresult* r) {
    std::fprintf(stderr, "pg floor: %s: %s\n", what,
                 r ? PQresultErrorMessage(r) : PQerrorMessage(conn_));
    std::exit(1);
  }

  PGconn* conn_;
  // Maps the address of a constant SQL text to its server-side statement name; an empty name marks
  // one not yet prepared.
  std::map<const char*, std::string> prepared_;
};

}  // namespace kova::bench
