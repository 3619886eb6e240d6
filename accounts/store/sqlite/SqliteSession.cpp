#include "store/sqlite/SqliteSession.h"

#include <sqlite3.h>
#include <time.h>

#include <chrono>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kova/klib_error.h"
#include "kova/accounts/Setup.h"
#include "store/Schema.h"

namespace kova::accounts {

namespace {

// Long enough for an import or a burst of writers from other hosts to pass.
constexpr int kBusyTimeoutMs = 10000;

int NumberFor(int rc) {
  int primary = rc & 0xff;
  return (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) ? KLIB_ERR_LOCK : KLIB_ERR_STORE;
}

// Waits for a busy store in steps of one millisecond, up to kBusyTimeoutMs.
// SQLite's own timeout sleeps up to 100 ms between tries, so a writer queued
// behind a stream of short transactions (a directory refresh writes in
// batches) could miss each gap between them for far longer than any one
// transaction lasts.
int WaitWhileBusy(void*, int tries) {
  thread_local std::chrono::steady_clock::time_point since;
  auto now = std::chrono::steady_clock::now();
  if (tries == 0) since = now;
  if (now - since >= std::chrono::milliseconds(kBusyTimeoutMs)) return 0;
  struct timespec step = {0, 1000 * 1000};
  nanosleep(&step, nullptr);
  return 1;
}

class SqliteSession;

class SqliteStatement final : public Statement {
 public:
  SqliteStatement(sqlite3_stmt* s, SqliteSession* owner) : s_(s), owner_(owner) {}
  ~SqliteStatement() override { sqlite3_finalize(s_); }

  void BindText(int i, const std::string& v) override {
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  void BindInt(int i, int64_t v) override { sqlite3_bind_int64(s_, i, v); }
  void BindNull(int i) override { sqlite3_bind_null(s_, i); }
  int ParameterCount() const override { return sqlite3_bind_parameter_count(s_); }
  Status Step(bool* row) override {
    *row = false;
    int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) {
      *row = true;
      return Status::Ok();
    }
    if (rc == SQLITE_DONE) return Status::Ok();
    return KOVA_FAIL(NumberFor(rc), sqlite3_errmsg(sqlite3_db_handle(s_)));
  }
  void Reset() override { sqlite3_reset(s_); }
  bool IsNull(int i) override { return sqlite3_column_type(s_, i) == SQLITE_NULL; }
  int64_t Int(int i) override { return sqlite3_column_int64(s_, i); }
  std::string_view Text(int i) override {
    const unsigned char* text = sqlite3_column_text(s_, i);
    if (!text) return std::string_view();
    return std::string_view(reinterpret_cast<const char*>(text),
                            static_cast<size_t>(sqlite3_column_bytes(s_, i)));
  }
  void Release() override;

  sqlite3_stmt* raw() const { return s_; }
  void Orphan() { owner_ = nullptr; }

 private:
  sqlite3_stmt* s_;
  SqliteSession* owner_;  // null: freed on release
};

// Its statements are kept prepared once released: most library calls are
// one-row lookups, and parsing and planning their text cost more than
// running it. `live` holds every statement made here that is in use.
class SqliteSession final : public Session {
 public:
  SqliteSession(sqlite3* db, uint64_t generation) : db_(db), generation_(generation) {}
  ~SqliteSession() override {
    for (auto& kv : idle_)
      for (SqliteStatement* s : kv.second) delete s;
    // Statements still in use are freed by their holders.
    for (SqliteStatement* s : live_) s->Orphan();
    // close_v2 lets statements still held elsewhere finish first.
    sqlite3_close_v2(db_);
  }

  Status Prepare(const char* sql, Stmt* out) override {
    auto it = idle_.find(sql);
    if (it != idle_.end() && !it->second.empty()) {
      SqliteStatement* reused = it->second.back();
      it->second.pop_back();
      live_.insert(reused);
      out->reset(reused);
      return Status::Ok();
    }
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(raw);
      out->reset();
      return KOVA_FAIL(NumberFor(rc), sqlite3_errmsg(db_));
    }
    auto* s = new SqliteStatement(raw, this);
    live_.insert(s);
    out->reset(s);
    return Status::Ok();
  }

  Status ExecSql(const char* sql) override {
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return KOVA_FAIL(NumberFor(rc), sqlite3_errmsg(db_));
    return Status::Ok();
  }

  Status BeginTransaction(TxKind kind) override {
    return ExecSql(kind == TxKind::kWrite ? "BEGIN IMMEDIATE" : "BEGIN");
  }

  bool InTransaction() override { return sqlite3_get_autocommit(db_) == 0; }

  void Rollback() override { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }

  // data_version moves with every other connection's commit, the change
  // count with every change of this one.
  Status ReadStamp(StoreStamp* out) override {
    Stmt s;
    KOVA_TRY(Prepare("PRAGMA data_version", &s));
    bool row = false;
    KOVA_TRY(s->Step(&row));
    if (!row) return KOVA_FAIL(KLIB_ERR_STORE, "no data version");
    out->session = this;
    out->generation = generation_;
    out->data_version = s->Int(0);
    out->changes = sqlite3_total_changes64(db_);
    return Status::Ok();
  }

  int64_t LocalChanges() override { return sqlite3_total_changes64(db_); }

  bool Embedded() const override { return true; }

  void Take(SqliteStatement* s) {
    live_.erase(s);
    // Reset ends the statement's read of the store, as finalizing would.
    sqlite3_reset(s->raw());
    sqlite3_clear_bindings(s->raw());
    idle_[sqlite3_sql(s->raw())].push_back(s);
  }

 private:
  sqlite3* db_;
  uint64_t generation_;
  std::unordered_map<std::string, std::vector<SqliteStatement*>> idle_;
  std::unordered_set<SqliteStatement*> live_;
};

void SqliteStatement::Release() {
  if (owner_ == nullptr) {
    delete this;
    return;
  }
  owner_->Take(this);
}

}  // namespace

Status OpenSqliteSession(const std::string& path, uint64_t generation,
                         std::unique_ptr<Session>* out) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db ? sqlite3_errmsg(db) : "cannot open the store";
    sqlite3_close_v2(db);
    return KOVA_FAIL(NumberFor(rc), "cannot open the store: " + msg);
  }
  sqlite3_busy_handler(db, WaitWhileBusy, nullptr);
  sqlite3_extended_result_codes(db, 1);
  auto session = std::make_unique<SqliteSession>(db, generation);
  Status s = ExecSql(session.get(), "PRAGMA journal_mode=WAL");
  if (s.ok()) s = ExecSql(session.get(), "PRAGMA foreign_keys=ON");
  if (s.ok()) s = ExecSql(session.get(), "PRAGMA synchronous=NORMAL");
  if (s.ok()) s = EnsureSchema(session.get());
  if (!s.ok()) return s;
  *out = std::move(session);
  return Status::Ok();
}

}  // namespace kova::accounts

namespace kova::accounts {

const char* StoreEngineVersion() { return sqlite3_libversion(); }

}  // namespace kova::accounts
