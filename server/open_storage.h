// The storage a --database value names: an SQLite file by default.
#pragma once

#include <memory>
#include <string>

#include "storage.h"

namespace qv::scores {

// Opens the database named by `database`: a connection URI of another
// backend (postgresql://..., when the build has one) or an SQLite file.
// Throws StorageError when it cannot.
std::unique_ptr<Storage> OpenStorage(const std::string& database);

}  // namespace qv::scores
