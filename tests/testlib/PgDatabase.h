// A fresh database on the test run's PostgreSQL cluster (tests/pg/cluster.sh),
// dropped again at the end. The tests run against that cluster when the
// environment names its socket folder in KOVA_TEST_PG; else on SQLite.
#pragma once

#include <string>

namespace kova::test {

// The cluster's socket folder, or "" when the tests run on SQLite.
std::string PgCluster();

class PgDatabase {
 public:
  // Makes the database; ADD_FAILURE when that fails.
  PgDatabase();
  ~PgDatabase();
  PgDatabase(const PgDatabase&) = delete;
  PgDatabase& operator=(const PgDatabase&) = delete;

  // The store address, for --store and Setup.
  const std::string& uri() const { return uri_; }

 private:
  std::string name_;
  std::string uri_;
};

}  // namespace kova::test
