#include "store/postgres/PgSession.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kova/accounts/ServerLocks.h"
#include "kova/common/Utf8.h"
#include "kova/klib_error.h"
#include "store/RowCounts.h"
#include "store/postgres/PgSchema.h"
#include "store/postgres/Placeholders.h"

namespace kova::accounts {

namespace {

// Every writer of every machine takes this one lock first ("kova" in ASCII).
constexpr const char* kWriteLock = KOVA_PG_WRITE_LOCK;
constexpr const char* kReadStamp = "SELECT n FROM store_stamp";

// At most this many statements wait to be sent with the next one: the
// server's answers to one flight then fit the sockets' buffers, so the
// flight cannot stall with both sides writing.
constexpr size_t kMaxWaiting = 64;


// The server's type number of text (pg_type.oid of "text").
constexpr Oid kTextOid = 25;

struct ClearResult {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ClearResult>;

// Lock waits and conflicts the caller may try again after; anything else is
// a store failure.
int NumberFor(const PGresult* r) {
  const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  if (state && (std::strcmp(state, "40001") == 0 || std::strcmp(state, "40P01") == 0 ||
                std::strcmp(state, "55P03") == 0))
    return KLIB_ERR_LOCK;
  return KLIB_ERR_STORE;
}

std::string MessageOf(PGconn* conn, const PGresult* r) {
  const char* m = r ? PQresultErrorMessage(r) : nullptr;
  if (!m || !*m) m = PQerrorMessage(conn);
  std::string text = m ? m : "the store server failed";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

bool Succeeded(const PGresult* r) {
  const ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
}

class PgSession;

class PgStatement final : public Statement {
 public:
  PgStatement(PgSession* owner, const std::string* name, int params, bool query)
      : owner_(owner), name_(name), query_(query), values_(static_cast<size_t>(params)),
        set_(static_cast<size_t>(params), false), refused_(static_cast<size_t>(params), false) {}

  void BindText(int i, const std::string& v) override {
    if (!InRange(i)) return;
    values_[static_cast<size_t>(i - 1)] = v;
    set_[static_cast<size_t>(i - 1)] = true;
    refused_[static_cast<size_t>(i - 1)] = !ServerTakes(v);
  }
  void BindInt(int i, int64_t v) override { BindText(i, std::to_string(v)); }
  void BindNull(int i) override {
    if (!InRange(i)) return;
    set_[static_cast<size_t>(i - 1)] = false;
    refused_[static_cast<size_t>(i - 1)] = false;
  }
  int ParameterCount() const override { return static_cast<int>(values_.size()); }
  Status Step(bool* row) override;
  Status ExecLater() override;
  void Reset() override {
    result_.reset();
    row_ = -1;
  }
  bool IsNull(int i) override { return !HasRow() || PQgetisnull(result_.get(), row_, i) != 0; }
  int64_t Int(int i) override {
    if (IsNull(i)) return 0;
    const char* v = PQgetvalue(result_.get(), row_, i);
    // A comparison gives a boolean, which SQLite gives as 1 or 0.
    if (v[0] == 't' && v[1] == 0) return 1;
    if (v[0] == 'f' && v[1] == 0) return 0;
    return std::strtoll(v, nullptr, 10);
  }
  std::string_view Text(int i) override {
    if (IsNull(i)) return std::string_view();
    return std::string_view(PQgetvalue(result_.get(), row_, i),
                            static_cast<size_t>(PQgetlength(result_.get(), row_, i)));
  }
  void Release() override { delete this; }

  // The columns of the answer in hand.
  int Fields() const { return result_ ? PQnfields(result_.get()) : 0; }

 private:
  bool InRange(int i) const { return i >= 1 && static_cast<size_t>(i) <= values_.size(); }

  // A UTF8 database holds valid UTF-8 without NUL only (and a parameter
  // goes as a C string, which a NUL would cut short). Such text can only
  // come from outside (old data, a request), so it is a bad argument, told
  // before the server sees it, not a failure of the store.
  static bool ServerTakes(const std::string& v) {
    return v.find('\0') == std::string::npos && IsValidUtf8(v);
  }
  Status Refusal() const {
    for (size_t i = 0; i < refused_.size(); ++i)
      if (refused_[i])
        return KOVA_FAIL(KLIB_ERR_PARAM, "text that is not valid UTF-8, or holds a NUL, cannot be "
                                         "stored on the server (parameter " +
                                             std::to_string(i + 1) + ")");
    return Status::Ok();
  }
  bool HasRow() const { return result_ && row_ >= 0 && row_ < PQntuples(result_.get()); }

  PgSession* owner_;
  const std::string* name_;  // the prepared statement's name, owned by the session
  bool query_;
  std::vector<std::string> values_;
  std::vector<bool> set_;
  std::vector<bool> refused_;  // bound text the server cannot hold
  Result result_;
  int row_ = -1;
};

class PgSession final : public Session {
 public:
  PgSession(PGconn* conn, uint64_t generation) : conn_(conn), generation_(generation) {}
  ~PgSession() override { PQfinish(conn_); }

  Status Prepare(const char* sql, Stmt* out) override {
    out->reset();
    auto it = prepared_.find(sql);
    if (it == prepared_.end()) {
      ReadUnread();
      int params = 0;
      std::vector<bool> used;
      const std::string text = ToDollarPlaceholders(sql, &params, &used);
      // The server infers each used parameter's type from its place; one a
      // text leaves out (bound all the same) is declared text.
      std::vector<Oid> types(used.size(), 0);
      for (size_t i = 0; i < used.size(); ++i)
        if (!used[i]) types[i] = kTextOid;
      Prepared p{"s" + std::to_string(prepared_.size() + 1), params,
                 std::strncmp(sql, "SELECT ", 7) == 0};
      Result r(PQprepare(conn_, p.name.c_str(), text.c_str(), static_cast<int>(types.size()),
                         types.data()));
      if (!Succeeded(r.get())) {
        Status failed = Fail(r.get());
        return KOVA_FAIL(failed.number(), failed.message() + " (preparing: " + sql + ")");
      }
      it = prepared_.emplace(sql, std::move(p)).first;
    }
    out->reset(new PgStatement(this, &it->second.name, it->second.params, it->second.query));
    return Status::Ok();
  }

  Status ExecSql(const char* sql) override {
    if (std::strcmp(sql, "COMMIT") == 0) return Commit();
    // Text of several statements goes the simple way, after what waits.
    KOVA_TRY(SendWaiting());
    Ran(false);
    Result r(PQexec(conn_, sql));
    if (!Succeeded(r.get())) return Fail(r.get());
    return Status::Ok();
  }

  // The BEGIN (and the writers' lock, and the stamp) wait to be sent with
  // the transaction's first statement, in one flight: a failed BEGIN or lock
  // fails that statement, and nothing of the transaction runs.
  Status BeginTransaction(TxKind kind) override {
    if (open_) return KOVA_FAIL(KLIB_ERR_STORE, "a transaction is open already");
    open_ = true;
    stamp_known_ = false;
    writes_at_begin_ = writes_;
    waiting_.clear();
    // Every write waits for the one lock, so a deferred write cannot lose a
    // race and need no retry; a read sees one snapshot for all its queries.
    if (kind == TxKind::kRead) {
      waiting_.push_back(Waiting::Text("BEGIN ISOLATION LEVEL REPEATABLE READ"));
    } else {
      waiting_.push_back(Waiting::Text("BEGIN"));
      waiting_.push_back(Waiting::Text(kWriteLock));
    }
    if (stamp_ready_) waiting_.push_back(Waiting::Text(kReadStamp, true));
    prefix_ = waiting_.size();
    return Status::Ok();
  }

  bool InTransaction() override { return open_; }

  Status SendWaiting() override {
    Result ignored;
    return Fly(std::nullopt, &ignored);
  }

  // Sent, not waited for: the next flight reads its answer first. A
  // transaction none of whose statements were sent has nothing to undo.
  void Rollback() override {
    const bool sent = prefix_ == 0;
    waiting_.clear();
    prefix_ = 0;
    const bool was_open = open_;
    open_ = false;
    if (!was_open || !sent) return;
    if (PQenterPipelineMode(conn_) &&
        PQsendQueryParams(conn_, "ROLLBACK", 0, nullptr, nullptr, nullptr, nullptr, 0) &&
        PQpipelineSync(conn_)) {
      ++unread_;
      return;
    }
    ReadUnread();
    PQclear(PQexec(conn_, "ROLLBACK"));
  }

  // The stamp row moves with every transaction that writes, whoever runs
  // it (store/postgres/PgSchema.cpp); this session's own statements that
  // may write are counted here too, since the row moves only once in each
  // transaction. Inside a transaction that has written nothing yet, the
  // stamp read with its BEGIN stands.
  Status ReadStamp(StoreStamp* out) override {
    if (open_ && stamp_ready_ && writes_ == writes_at_begin_) {
      if (!stamp_known_) KOVA_TRY(SendWaiting());
      if (stamp_known_) {
        Stamp(stamp_, out);
        return Status::Ok();
      }
    }
    Stmt s;
    KOVA_TRY(Prepare(kReadStamp, &s));
    bool row = false;
    KOVA_TRY(s->Step(&row));
    if (!row) return KOVA_FAIL(KLIB_ERR_STORE, "the store has no change stamp");
    Stamp(s->Int(0), out);
    return Status::Ok();
  }

  // One statement: the stamp, joined with the query's rows unless the
  // stamp is the one known, which the caller passes along.
  Status ReadStampAndRows(const StoreStamp& known, const char* query,
                          const std::function<void(Statement*)>& row, StoreStamp* out,
                          bool* reread) override {
    if (open_ || !stamp_ready_) return Session::ReadStampAndRows(known, query, row, out, reread);
    *reread = false;
    const std::string sql = std::string("SELECT q.*, st.n FROM store_stamp AS st LEFT JOIN "
                                        "(SELECT q0.*, 1 AS kova_row FROM (") +
                            query + ") AS q0) AS q ON st.n <> ?";
    Stmt s;
    KOVA_TRY(Prepare(sql.c_str(), &s));
    const bool same_session = known.session == this && known.generation == generation_ &&
                              known.changes == writes_;
    s->BindInt(1, same_session ? known.data_version : -1);
    bool more = false;
    KOVA_TRY(s->Step(&more));
    if (!more) return KOVA_FAIL(KLIB_ERR_STORE, "the store has no change stamp");
    auto* pg = static_cast<PgStatement*>(s.get());
    const int fields = pg->Fields();
    Stamp(s->Int(fields - 1), out);
    if (*out == known) return Status::Ok();
    while (more) {
      if (!s->IsNull(fields - 2)) row(s.get());
      KOVA_TRY(s->Step(&more));
    }
    *reread = true;
    return Status::Ok();
  }

  int64_t LocalChanges() override { return writes_; }

  // The schema holds the stamp from now on: transactions read it with
  // their BEGIN.
  void StampReady() { stamp_ready_ = true; }

  // Every statement but a query may write.
  void Ran(bool query) {
    if (!query) ++writes_;
  }

  bool Embedded() const override { return false; }

  bool Broken() const override { return PQstatus(conn_) != CONNECTION_OK; }

  Status PauseRowCounts() override { return ::kova::accounts::ExecSql(this, kCountsOffSql); }
  Status ResumeRowCounts() override {
    KOVA_TRY(RecountRows(this));
    KOVA_TRY(::kova::accounts::ExecSql(this, kCountsOnSql));
    return AnalyzeFilledGroups();
  }

  // After a bulk write that filled the local groups, the planner's
  // statistics of them are taken at once (inside the transaction, which sees
  // its own rows): without them a page's member read by a list of groups is
  // planned as a scan of every member row until the server's own analyze
  // runs, a minute later. Only tables that hold many rows: statistics of a
  // nearly empty table would plan the writes that fill it next as scans.
  Status AnalyzeFilledGroups() {
    Stmt s;
    KOVA_TRY(::kova::accounts::Prepare(
        this, "SELECT n FROM row_counts WHERE name = 'groups' AND n >= 1000", &s));
    bool filled = false;
    KOVA_TRY(::kova::accounts::Step(s.get(), &filled));
    s.reset();
    if (!filled) return Status::Ok();
    return ::kova::accounts::ExecSql(this, "ANALYZE groups, group_members");
  }

  Status Run(const std::string& name, const std::vector<std::string>& values,
             const std::vector<bool>& set, Result* out) {
    if (!waiting_.empty() || unread_ > 0) return Fly(Waiting::Prepared(name, values, set), out);
    std::vector<const char*> pointers = Pointers(values, set);
    Result r(PQexecPrepared(conn_, name.c_str(), static_cast<int>(values.size()),
                            pointers.data(), nullptr, nullptr, 0));
    if (!Succeeded(r.get())) return Fail(r.get());
    *out = std::move(r);
    return Status::Ok();
  }

  // Inside a transaction, the statement waits for the next flight; its
  // failure fails that flight's statement or the commit.
  Status Later(const std::string& name, const std::vector<std::string>& values,
               const std::vector<bool>& set) {
    if (!open_) {
      Result ignored;
      return Run(name, values, set, &ignored);
    }
    waiting_.push_back(Waiting::Prepared(name, values, set));
    if (waiting_.size() >= kMaxWaiting) return SendWaiting();
    return Status::Ok();
  }

 private:
  // A statement waiting to be sent: constant text, or a prepared one with
  // its values.
  struct Waiting {
    const char* text = nullptr;
    const std::string* name = nullptr;
    std::vector<std::string> values;
    std::vector<bool> set;
    bool stamp = false;  // its one value is the stamp
    static Waiting Text(const char* sql, bool stamp = false) {
      Waiting w;
      w.text = sql;
      w.stamp = stamp;
      return w;
    }
    static Waiting Prepared(const std::string& name, const std::vector<std::string>& values,
                            const std::vector<bool>& set) {
      Waiting w;
      w.name = &name;
      w.values = values;
      w.set = set;
      return w;
    }
  };

  static std::vector<const char*> Pointers(const std::vector<std::string>& values,
                                           const std::vector<bool>& set) {
    std::vector<const char*> pointers(values.size());
    for (size_t i = 0; i < values.size(); ++i) pointers[i] = set[i] ? values[i].c_str() : nullptr;
    return pointers;
  }

  void Stamp(int64_t n, StoreStamp* out) const {
    out->session = this;
    out->generation = generation_;
    out->data_version = n;
    out->changes = writes_;
  }

  bool Send(const Waiting& w) {
    if (w.text) return PQsendQueryParams(conn_, w.text, 0, nullptr, nullptr, nullptr, nullptr, 0);
    std::vector<const char*> pointers = Pointers(w.values, w.set);
    return PQsendQueryPrepared(conn_, w.name->c_str(), static_cast<int>(w.values.size()),
                               pointers.data(), nullptr, nullptr, 0);
  }

  // The answer to one statement of a flight (the sync's, for the sync);
  // null when the connection is lost.
  Result ReadOne() {
    Result first;
    while (PGresult* r = PQgetResult(conn_)) {
      const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
      if (!first)
        first.reset(r);
      else
        PQclear(r);
      if (sync) break;
    }
    return first;
  }

  // Reads the answers of flights sent before and not waited for (a
  // rollback's), up to and with their syncs.
  void ReadUnread() {
    while (unread_ > 0) {
      for (;;) {
        Result r = ReadOne();
        if (!r) {
          unread_ = 0;
          break;
        }
        if (PQresultStatus(r.get()) == PGRES_PIPELINE_SYNC) break;
      }
      if (unread_ > 0) --unread_;
    }
    if (PQpipelineStatus(conn_) != PQ_PIPELINE_OFF) PQexitPipelineMode(conn_);
  }

  // Sends what waits, then `last` when given, in one flight, and reads every
  // answer. The first failure is the flight's; *out gets `last`'s answer.
  Status Fly(std::optional<Waiting> last, Result* out) {
    std::vector<Waiting> flight = std::move(waiting_);
    waiting_.clear();
    prefix_ = 0;
    if (last) flight.push_back(std::move(*last));
    if (flight.empty()) {
      ReadUnread();
      return Status::Ok();
    }
    bool sent = PQenterPipelineMode(conn_) != 0;
    for (size_t i = 0; sent && i < flight.size(); ++i) sent = Send(flight[i]);
    if (sent) sent = PQpipelineSync(conn_) != 0;
    if (!sent) {
      ReadUnread();
      return Fail(nullptr);
    }
    ReadUnread();
    Status first = Status::Ok();
    for (size_t i = 0; i < flight.size(); ++i) {
      Result r = ReadOne();
      if (!r) {
        if (first.ok()) first = Fail(nullptr);
        break;
      }
      if (Succeeded(r.get())) {
        if (flight[i].stamp && PQntuples(r.get()) > 0) {
          stamp_ = std::strtoll(PQgetvalue(r.get(), 0, 0), nullptr, 10);
          stamp_known_ = true;
        }
      } else if (first.ok() && PQresultStatus(r.get()) != PGRES_PIPELINE_ABORTED) {
        first = Fail(r.get());
      }
      if (last && i + 1 == flight.size()) *out = std::move(r);
    }
    Result sync = ReadOne();
    if (!sync && first.ok()) first = Fail(nullptr);
    if (PQpipelineStatus(conn_) != PQ_PIPELINE_OFF) PQexitPipelineMode(conn_);
    return first;
  }


  // A failed statement aborts the transaction, and the server answers a
  // COMMIT of it with a rollback: that must never pass for a commit. A
  // transaction none of whose statements were sent commits nothing.
  Status Commit() {
    if (!open_) return KOVA_FAIL(KLIB_ERR_STORE, "no transaction to commit");
    if (prefix_ > 0 && waiting_.size() == prefix_) {
      waiting_.clear();
      prefix_ = 0;
      open_ = false;
      return Status::Ok();
    }
    if (waiting_.empty() && PQtransactionStatus(conn_) == PQTRANS_INERROR) {
      Rollback();
      return KOVA_FAIL(KLIB_ERR_STORE, "the transaction failed and was rolled back");
    }
    Result r;
    Status s = Fly(Waiting::Text("COMMIT"), &r);
    if (s.ok() && r && std::strcmp(PQcmdStatus(r.get()), "COMMIT") != 0)
      s = KOVA_FAIL(KLIB_ERR_STORE, "the transaction failed and was rolled back");
    if (!s.ok()) {
      Rollback();
      return s;
    }
    open_ = false;
    return Status::Ok();
  }

  Status Fail(const PGresult* r) {
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const bool unique = state && std::strcmp(state, "23505") == 0;
    return KOVA_FAIL(Broken() ? KLIB_ERR_STORE : NumberFor(r),
                     std::string(unique ? kUniqueViolation : "the store server") + ": " +
                         MessageOf(conn_, r));
  }

  struct Prepared {
    std::string name;
    int params;
    bool query;  // a SELECT, which writes nothing
  };

  PGconn* conn_;
  uint64_t generation_;
  std::unordered_map<std::string, Prepared> prepared_;
  int64_t writes_ = 0;  // statements run here that may have written
  bool open_ = false;   // a transaction begun here and not yet ended
  std::vector<Waiting> waiting_;  // to be sent with the next flight
  size_t prefix_ = 0;   // waiting_ holds only the BEGIN of a transaction this long
  int unread_ = 0;      // flights sent whose answers are still to be read
  bool stamp_ready_ = false;
  bool stamp_known_ = false;  // stamp_ was read with this transaction's BEGIN
  int64_t stamp_ = 0;
  int64_t writes_at_begin_ = 0;
};

Status PgStatement::ExecLater() {
  KOVA_TRY(Refusal());
  owner_->Ran(query_);
  return owner_->Later(*name_, values_, set_);
}

Status PgStatement::Step(bool* row) {
  *row = false;
  if (!result_) {
    KOVA_TRY(Refusal());
    owner_->Ran(query_);
    KOVA_TRY(owner_->Run(*name_, values_, set_, &result_));
    row_ = -1;
  }
  if (row_ < PQntuples(result_.get())) ++row_;
  *row = row_ < PQntuples(result_.get());
  return Status::Ok();
}

struct FinishConn {
  void operator()(PGconn* c) const { PQfinish(c); }
};

struct FreeOptions {
  void operator()(PQconninfoOption* o) const { PQconninfoFree(o); }
};

}  // namespace

std::string ServerAddressProblem(const std::string& uri) {
  char* error = nullptr;
  std::unique_ptr<PQconninfoOption, FreeOptions> options(PQconninfoParse(uri.c_str(), &error));
  if (!options) {
    std::string text = error ? error : "cannot read the store address";
    PQfreemem(error);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return "bad store address: " + text;
  }
  for (PQconninfoOption* o = options.get(); o->keyword; ++o) {
    if (std::strcmp(o->keyword, "password") == 0 && o->val && *o->val)
      return "the store address carries a password; put it in a passfile (the address's "
             "passfile=...) or ~/.pgpass instead";
  }
  return "";
}

Status OpenPgSession(const std::string& uri, uint64_t generation, std::unique_ptr<Session>* out) {
  const std::string problem = ServerAddressProblem(uri);
  if (!problem.empty()) return KOVA_FAIL(KLIB_ERR_PARAM, problem);
  std::unique_ptr<PGconn, FinishConn> conn(PQconnectdb(uri.c_str()));
  if (!conn) return KOVA_FAIL(KLIB_ERR_STORE, "cannot connect to the store server");
  if (PQstatus(conn.get()) != CONNECTION_OK)
    return KOVA_FAIL(KLIB_ERR_STORE, "cannot connect to the store server: " +
                                         MessageOf(conn.get(), nullptr));
  auto session = std::make_unique<PgSession>(conn.release(), generation);
  KOVA_TRY(ExecSql(session.get(), "SET client_min_messages = warning"));
  KOVA_TRY(EnsurePgSchema(session.get()));
  session->StampReady();
  *out = std::move(session);
  return Status::Ok();
}

}  // namespace kova::accounts
