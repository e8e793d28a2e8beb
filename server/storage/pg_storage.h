// Storage on a PostgreSQL database (libpqxx over Debian's libpq): the same
// schema and migrations as SQLite, a small pool of connections, every
// statement prepared, and no call that waits for an unreachable database
// longer than a few seconds.
#pragma once

#include <memory>
#include <string>

#include "storage.h"

namespace qv::scores {

struct PostgresOptions {
  std::string uri;           // any libpq connection URI or key=value string
  int connections = 8;       // the pool's most connections at once
  int connectTimeoutSeconds = 5;
  int statementTimeoutMs = 15'000;
  std::string application = "quelvarnostik-scores";  // shown in pg_stat_activity
};

// Connects, brings the schema up to date (one process at a time, however
// many start together) and returns the storage; throws StorageUnavailable
// when the database cannot be reached, StorageError when its schema is newer
// than this service's.
std::unique_ptr<Storage> OpenPostgresStorage(const PostgresOptions& options);

// Whether `database` names a PostgreSQL database rather than an SQLite file.
bool IsPostgresUri(const std::string& database);

}  // namespace qv::scores
