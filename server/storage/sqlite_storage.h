// Storage on an SQLite file (Debian's libsqlite3): write-ahead logging, a
// schema version with migrations, prepared statements only.
#pragma once

#include <filesystem>
#include <memory>

#include "storage.h"

namespace qv::scores {

// Opens (creating when missing) the database at `file` and brings its schema
// up to date; throws StorageError when it cannot, or when the file was made by
// a newer version of the service.
std::unique_ptr<Storage> OpenSqliteStorage(const std::filesystem::path& file);

}  // namespace qv::scores
