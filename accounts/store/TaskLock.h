// A lock one long task holds over a store for its whole length, across many
// transactions, so the same task started elsewhere waits its turn: a flock on
// a file beside an SQLite store (processes of one machine share the file); a
// session advisory lock on a PostgreSQL store, held by a connection of its
// own, so tasks on other machines wait too. Released when destroyed (the
// file is closed, the connection ends).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "store/Db.h"
#include "store/Status.h"

namespace kova::accounts {

// A task that takes turns: its lock file's suffix, and the statement that
// waits for its advisory lock (a key of its own, apart from the writers').
struct LockedTask {
  const char* file_suffix;
  const char* server_lock_sql;
};

// The directory refresh (ldap/Refresh.cpp).
inline constexpr LockedTask kRefreshTask = {".ldap-refresh",
                                            "SELECT pg_advisory_lock(1802466914)"};

class TaskLock {
 public:
  TaskLock() = default;
  ~TaskLock();
  TaskLock(const TaskLock&) = delete;
  TaskLock& operator=(const TaskLock&) = delete;

  // Waits for `task`'s lock on the store of address `store` (session
  // `generation`, as Setup numbered it); 0x0400 when the file cannot be
  // locked, 0x0300 when the server cannot be reached.
  Status Take(const std::string& store, uint64_t generation, const LockedTask& task);

 private:
  int fd_ = -1;
  std::unique_ptr<Session> holder_;
};

}  // namespace kova::accounts
