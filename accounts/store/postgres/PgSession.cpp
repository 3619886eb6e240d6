#include "store/postgres/PgSession.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>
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
constexpr const char* kBeginWrite = "BEGIN; " KOVA_PG_WRITE_LOCK;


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
    // A failed statement aborts the transaction, and the server answers a
    // COMMIT of it with a rollback: that must never pass for a commit.
    if (PQtransactionStatus(conn_) == PQTRANS_INERROR && std::strcmp(sql, "COMMIT") == 0) {
      Rollback();
      return KOVA_FAIL(KLIB_ERR_STORE, "the transaction failed and was rolled back");
    }
    if (std::strncmp(sql, "BEGIN", 5) != 0 && std::strcmp(sql, "COMMIT") != 0) Ran(false);
    Result r(PQexec(conn_, sql));
    if (!Succeeded(r.get())) return Fail(r.get());
    return Status::Ok();
  }

  Status BeginTransaction(TxKind kind) override {
    // Every write waits for the one lock, so a deferred write cannot lose a
    // race and need no retry; a read sees one snapshot for all its queries.
    return ExecSql(kind == TxKind::kRead ? "BEGIN ISOLATION LEVEL REPEATABLE READ" : kBeginWrite);
  }

  bool InTransaction() override { return PQtransactionStatus(conn_) != PQTRANS_IDLE; }

  void Rollback() override { PQclear(PQexec(conn_, "ROLLBACK")); }

  // The stamp row moves with every transaction that writes, whoever runs
  // it (store/postgres/PgSchema.cpp); this session's own statements that
  // may write are counted here too, since the row moves only once in each
  // transaction.
  Status ReadStamp(StoreStamp* out) override {
    Stmt s;
    KOVA_TRY(Prepare("SELECT n FROM store_stamp", &s));
    bool row = false;
    KOVA_TRY(s->Step(&row));
    if (!row) return KOVA_FAIL(KLIB_ERR_STORE, "the store has no change stamp");
    out->session = this;
    out->generation = generation_;
    out->data_version = s->Int(0);
    out->changes = writes_;
    return Status::Ok();
  }

  int64_t LocalChanges() override { return writes_; }

  // Every statement but a query may write.
  void Ran(bool query) {
    if (!query) ++writes_;
  }

  bool Embedded() const override { return false; }

  bool Broken() const override { return PQstatus(conn_) != CONNECTION_OK; }

  Status PauseRowCounts() override { return ::kova::accounts::ExecSql(this, kCountsOffSql); }
  Status ResumeRowCounts() override {
    KOVA_TRY(RecountRows(this));
    return ::kova::accounts::ExecSql(this, kCountsOnSql);
  }

  Status Run(const std::string& name, const std::vector<std::string>& values,
             const std::vector<bool>& set, Result* out) {
    std::vector<const char*> pointers(values.size());
    for (size_t i = 0; i < values.size(); ++i) pointers[i] = set[i] ? values[i].c_str() : nullptr;
    Result r(PQexecPrepared(conn_, name.c_str(), static_cast<int>(values.size()),
                            pointers.data(), nullptr, nullptr, 0));
    if (!Succeeded(r.get())) return Fail(r.get());
    *out = std::move(r);
    return Status::Ok();
  }

 private:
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
};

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
  *out = std::move(session);
  return Status::Ok();
}

}  // namespace kova::accounts
