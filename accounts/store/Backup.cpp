// Online backup and restore through sqlite3_backup: the embedded store only
// (a server keeps its own tools for this).
#include "kova/accounts/Backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "kova/klib_error.h"
#include "store/Db.h"
#include "kova/accounts/Setup.h"
#include "store/Schema.h"
#include "store/StoreState.h"

namespace kova::accounts {

namespace {

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DbPtr = std::unique_ptr<sqlite3, CloseDb>;

// Removes a file unless it was handed over.
struct TempFile {
  std::string path;
  ~TempFile() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

// Copies all of `from` into `to` in one step: the source is read in one
// read transaction (a snapshot), the destination written in one write.
Status Copy(sqlite3* from, sqlite3* to) {
  sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
  if (b == nullptr) return KOVA_FAIL(KLIB_ERR_STORE, sqlite3_errmsg(to));
  const int step = sqlite3_backup_step(b, -1);
  const int done = sqlite3_backup_finish(b);
  if (step != SQLITE_DONE || done != SQLITE_OK) {
    const int primary = (step != SQLITE_DONE ? step : done) & 0xff;
    return KOVA_FAIL(primary == SQLITE_BUSY || primary == SQLITE_LOCKED ? KLIB_ERR_LOCK
                                                                         : KLIB_ERR_STORE,
                     sqlite3_errmsg(to));
  }
  return Status::Ok();
}

Status OpenFile(const std::string& path, int flags, DbPtr* out) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  out->reset(raw);
  if (rc != SQLITE_OK)
    return KOVA_FAIL(KLIB_ERR_STORE, "cannot open " + path + ": " +
                                         (raw ? sqlite3_errmsg(raw) : "out of memory"));
  sqlite3_busy_timeout(raw, 10000);
  return Status::Ok();
}

// A store of this schema: a SQLite file whose meta names kSchemaVersion.
Status CheckStoreFile(sqlite3* db, const std::string& path) {
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(db, "SELECT value FROM meta WHERE key = 'schema_version'", -1,
                                    &raw, nullptr);
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> s(raw, sqlite3_finalize);
  const bool row = rc == SQLITE_OK && sqlite3_step(raw) == SQLITE_ROW;
  const unsigned char* text = row ? sqlite3_column_text(raw, 0) : nullptr;
  const std::string version = text ? reinterpret_cast<const char*>(text) : "";
  if (!row) return KOVA_FAIL(KLIB_ERR_PARAM, path + " is not an account store");
  if (version != std::to_string(kSchemaVersion))
    return KOVA_FAIL(KLIB_ERR_PARAM, path + " is a store of schema version " + version +
                                         ", not " + std::to_string(kSchemaVersion));
  return Status::Ok();
}

// The store in force must be a file: a server keeps its own tools.
Status RefuseServerStore() {
  if (!IsServerStore(CurrentStore().path)) return Status::Ok();
  return KOVA_FAIL(KLIB_ERR_PARAM,
                   "backup and restore take an SQLite store; for a PostgreSQL store use "
                   "pg_dump and pg_restore");
}

// A connection of its own to the store in force.
Status OpenLive(DbPtr* out) {
  Session* session = nullptr;
  KOVA_TRY(Connection(&session));
  return OpenFile(CurrentStore().path, SQLITE_OPEN_READWRITE, out);
}

Status Backup(const std::string& path) {
  KOVA_TRY(RefuseServerStore());
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return KOVA_FAIL(KLIB_ERR_PARAM, path + " exists already");
  DbPtr live;
  KOVA_TRY(OpenLive(&live));
  // Made 0600 beside the target, filled, then linked into place.
  TempFile temp{path + ".XXXXXX"};
  const int fd = ::mkostemp(&temp.path[0], O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    temp.path.clear();
    return KOVA_FAIL(KLIB_ERR_STORE, "cannot create " + path + ": " + std::strerror(err));
  }
  ::close(fd);
  DbPtr copy;
  KOVA_TRY(OpenFile(temp.path, SQLITE_OPEN_READWRITE, &copy));
  KOVA_TRY(Copy(live.get(), copy.get()));
  // One file: the copy leaves WAL mode, so no -wal or -shm goes with it.
  char* message = nullptr;
  if (sqlite3_exec(copy.get(), "PRAGMA journal_mode=DELETE", nullptr, nullptr, &message) !=
      SQLITE_OK) {
    const std::string text = message ? message : "journal mode";
    sqlite3_free(message);
    return KOVA_FAIL(KLIB_ERR_STORE, "cannot finish " + path + ": " + text);
  }
  copy.reset();
  if (::link(temp.path.c_str(), path.c_str()) != 0)
    return KOVA_FAIL(KLIB_ERR_STORE, "cannot create " + path + ": " + std::strerror(errno));
  return Status::Ok();
}

Status Restore(const std::string& path) {
  KOVA_TRY(RefuseServerStore());
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return KOVA_FAIL(KLIB_ERR_PARAM, "no store file at " + path);
  DbPtr source;
  KOVA_TRY(OpenFile(path, SQLITE_OPEN_READONLY, &source));
  KOVA_TRY(CheckStoreFile(source.get(), path));
  DbPtr live;
  KOVA_TRY(OpenLive(&live));
  return Copy(source.get(), live.get());
}

int Answer(const Status& s, std::string* error) {
  if (s.ok()) return 0;
  if (error) *error = s.message();
  return s.number();
}

}  // namespace

int BackupStore(const std::string& path, std::string* error) { return Answer(Backup(path), error); }

int RestoreStore(const std::string& path, std::string* error) {
  return Answer(Restore(path), error);
}

}  // namespace kova::accounts
