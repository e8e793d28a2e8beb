// The database a test's service or storage keeps its table in. The suites
// are built twice: on SQLite (a file in the test's folder, the service's
// default), and with QV_TEST_POSTGRES on the PostgreSQL cluster the ctest
// fixture started (tests/postgres), a database of its own for each folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#ifdef QV_TEST_POSTGRES
#include <fstream>
#include <functional>
#include <pqxx/pqxx>
#include <stdexcept>
#endif

namespace qv::test {

#ifdef QV_TEST_POSTGRES
// The folder of the cluster the fixture started (its socket is in there).
inline std::filesystem::path PostgresClusterDir() {
  std::ifstream in(QV_PG_STATE);
  std::string base;
  if (!std::getline(in, base) || base.empty())
    throw std::runtime_error("no PostgreSQL test cluster: run these tests from ctest (its fixture starts one)");
  return std::filesystem::path(base) / "main";
}

// A URI for the database `name` on the cluster in `cluster`.
inline std::string PostgresUri(const std::filesystem::path& cluster, const std::string& name) {
  return "postgresql:///" + name + "?host=" + cluster.string() + "&user=postgres";
}

// A fresh database on the test cluster (the same one for the same `key`).
inline std::string PostgresDatabase(const std::string& key, const std::filesystem::path& cluster = PostgresClusterDir()) {
  char name[32];
  std::snprintf(name, sizeof name, "t%016zx", std::hash<std::string>{}(key));
  pqxx::connection admin(PostgresUri(cluster, "postgres"));
  pqxx::nontransaction tx(admin);
  if (tx.exec_params("SELECT 1 FROM pg_database WHERE datname = $1", name).empty())
    tx.exec0("CREATE DATABASE " + tx.quote_name(name) + " TEMPLATE template0");
  return PostgresUri(cluster, name);
}
#endif

// What to add to a service's command line so that it keeps its table where
// the suite keeps it, for the service whose data folder is `dataDir`.
inline std::vector<std::string> TestDatabaseArgs([[maybe_unused]] const std::filesystem::path& dataDir) {
#ifdef QV_TEST_POSTGRES
  return {"--database", PostgresDatabase(dataDir.string())};
#else
  return {};
#endif
}

}  // namespace qv::test
