// Opens the storage a --database value names: a PostgreSQL connection URI
// (postgresql://... or postgres://...) or an SQLite file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "storage.h"

namespace qv::scores {

struct OpenOptions {
  int connections = 8;                                // PostgreSQL: the pool's most connections
  std::string application = "quelvarnostik-scores";  // PostgreSQL: the name the database shows for this process
};

std::unique_ptr<Storage> OpenStorage(const std::string& database, const OpenOptions& options = {});

// The address of `database` fit for a log: a URI's password left out.
std::string DatabaseForLog(const std::string& database);

// `text` (an error message, say) with every copy of the password in
// `database`, if it holds one, replaced by ***.
std::string WithoutPassword(std::string text, const std::string& database);

// What copying one table into another did.
struct CopyReport {
  std::int64_t copied = 0;   // runs put in the destination
  std::int64_t present = 0;  // runs the destination held already (same id and recording)
  std::int64_t total = 0;    // runs in the source
};

// Copies every run of `from` (recording, name, score, games, times and id,
// so every rank stays) into `to`, then checks that the whole table reads the
// same, rank for rank, from both. A run whose id or recording the
// destination holds for another run is a conflict: throws StorageError
// naming it, as it does when the tables do not read the same afterwards.
// Copying again after an interruption carries on where it stopped.
CopyReport CopyTable(Storage& from, Storage& to);

}  // namespace qv::scores
