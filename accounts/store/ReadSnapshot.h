// One consistent view of the store for several reads (a count and its page):
// a deferred read transaction, ended in the destructor. Inside a transaction
// the caller already holds, it does nothing, since that one is the view.
#pragma once

#include <sqlite3.h>

#include "store/Db.h"

namespace kova::accounts {

class ReadSnapshot {
 public:
  ReadSnapshot() = default;
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;
  // Ending a read-only transaction cannot lose anything, so rollback it is.
  ~ReadSnapshot() {
    if (open_ && sqlite3_get_autocommit(db_) == 0)
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }

  Status Begin(sqlite3* db) {
    db_ = db;
    if (sqlite3_get_autocommit(db) == 0) return Status::Ok();
    KOVA_TRY(ExecSql(db, "BEGIN"));
    open_ = true;
    return Status::Ok();
  }

 private:
  sqlite3* db_ = nullptr;
  bool open_ = false;
};

}  // namespace kova::accounts
