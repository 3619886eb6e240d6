/*
 * Gives each object its own database, made in the constructor and dropped in the destructor. Both
 * go through a short connection to the `postgres` database, since PostgreSQL does not drop the
 * database a session is connected to.
 */
#include "PgDatabase.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>

namespace kova::test {

namespace {

struct Finish {
  void operator()(PGconn* c) const { PQfinish(c); }
};

// Runs one statement on the cluster's own database; "" or the error.
std::string RunOnCluster(const std::string& sql) {
  const std::string conninfo = "host=" + PgCluster() + " user=kova dbname=postgres";
  std::unique_ptr<PGconn, Finish> conn(PQconnectdb(conninfo.c_str()));
  if (PQstatus(conn.get()) != CONNECTION_OK) return PQerrorMessage(conn.get());
  PGresult* r = PQexec(conn.get(), sql.c_str());
  // The message belongs to the result, so it is copied before PQclear frees it.
  std::string error = PQresultStatus(r) == PGRES_COMMAND_OK ? "" : PQresultErrorMessage(r);
  PQclear(r);
  return error;
}

}  // namespace

std::string PgCluster() {
  const char* dir = std::getenv("KOVA_TEST_PG");
  return dir ? dir : "";
}

PgDatabase::PgDatabase() {
  // The pid separates test processes, the counter the objects within one: the second in process
  // 812 is store_812_2.
  static std::atomic<int> counter{0};
  // Digits only: the name goes into SQL text.
  name_ = "store_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
  uri_ = "postgresql:///" + name_ + "?host=" + PgCluster() + "&user=kova";
  // template0 takes no connections, so no open session can block the copy.
  const std::string error = RunOnCluster("CREATE DATABASE " + name_ + " TEMPLATE template0");
  if (!error.empty()) ADD_FAILURE() << "cannot make the test database: " << error;
}

PgDatabase::~PgDatabase() { RunOnCluster("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)"); }

}  // namespace kova::test
