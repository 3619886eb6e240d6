// One consistent view of the store for several reads (a count and its page):
// a deferred read transaction, ended in the destructor. Inside a transaction
// the caller already holds, it does nothing, since that one is the view.
#pragma once

#include "store/Db.h"

namespace kova::accounts {

class ReadSnapshot {
 public:
  ReadSnapshot() = default;
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;
  // Ending a read-only transaction cannot lose anything, so rollback it is.
  ~ReadSnapshot() {
    if (open_ && InTransaction(db_)) db_->Rollback();
  }

  Status Begin(Session* db) {
    db_ = db;
    if (InTransaction(db)) return Status::Ok();
    if (FaultStrikes()) return KOVA_FAIL(KLIB_ERR_STORE, "injected store fault");
    KOVA_TRY(db->BeginTransaction(TxKind::kRead));
    open_ = true;
    return Status::Ok();
  }

 private:
  Session* db_ = nullptr;
  bool open_ = false;
};

}  // namespace kova::accounts
