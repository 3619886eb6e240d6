// A test's own connection to a test store, whichever engine holds it (an
// SQLite file or a PostgreSQL database named by a "postgresql://" address):
// reads and writes the tables directly, with no library code in between, to
// judge what the library stored. SQL is written in the words both engines
// take; parameters are `$1`, `$2`, ... and bound as text.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kova::test {

class StoreView {
 public:
  using Row = std::vector<std::optional<std::string>>;  // nullopt: NULL

  // ADD_FAILURE when the store cannot be opened.
  explicit StoreView(const std::string& store);
  ~StoreView();
  StoreView(const StoreView&) = delete;
  StoreView& operator=(const StoreView&) = delete;

  bool embedded() const { return embedded_; }

  // Runs SQL without parameters (several statements may follow each
  // other); "" or the engine's error.
  std::string Exec(const std::string& sql);
  // The rows of one query; ADD_FAILURE and none on an error.
  std::vector<Row> Query(const std::string& sql, const std::vector<std::string>& params = {});
  // The first column of the first row as text ("" when none or NULL).
  std::string Text(const std::string& sql, const std::vector<std::string>& params = {});
  // The same as a number (0 when none).
  int64_t Number(const std::string& sql, const std::vector<std::string>& params = {});
  // Every row as one "a|b|c" line ("<null>" for NULL), for rows to compare.
  std::vector<std::string> Lines(const std::string& sql);
  // The same as one text of "a|b|c|" lines, for dumps to compare.
  std::string Dump(const std::string& sql);

  // Opens a write transaction the way the library's writers do (SQLite:
  // BEGIN IMMEDIATE, waiting for the write lock in steps of a millisecond as
  // the library does; PostgreSQL: BEGIN and the library's advisory write
  // lock), and rolls it back again: how long a writer waited for the store
  // (ADD_FAILURE when it could not have it).
  std::chrono::steady_clock::duration WriteLockWait();
  // Opens that write transaction and keeps it until ROLLBACK (Exec), as a
  // long write by another machine or tool would; "" or the engine's error.
  std::string BeginWrite();

  // The engine's own connection: sqlite3* or PGconn*.
  struct Handle;

 private:
  bool embedded_;
  std::unique_ptr<Handle> handle_;
};

// "" when every kept row count equals its table's count(*); otherwise one
// "table: kept N, counted M" line per disagreement (or the SQL error).
std::string WrongRowCounts(StoreView& view);
std::string WrongRowCounts(const std::string& store);

}  // namespace kova::test
