/*
 * Hands the database value to SQLite as a file, after turning away PostgreSQL URIs that would
 * otherwise pass as file names.
 */
#include "open_storage.h"

#include "sqlite_storage.h"

namespace qv::scores {

std::unique_ptr<Storage> OpenStorage(const std::string& database) {
  if (database.starts_with("postgresql://") || database.starts_with("postgres://"))
    throw StorageError("this build keeps its table in SQLite only; --database takes a file");
  return OpenSqliteStorage(database);
}

}  // namespace qv::scores
