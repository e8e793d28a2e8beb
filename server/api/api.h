// What the API's routes share: the configuration, the storage, the
// counters and the jobs' signal (the rate limit is kept in the storage).
#pragma once

#include <filesystem>
#include <mutex>

#include "metrics/metrics.h"
#include "replay/workers.h"
#include "service.h"
#include "storage/storage.h"

namespace qv::scores {

struct Api {
  const ServiceConfig& config;
  Storage& storage;
  Metrics& metrics;
  JobSignal& jobs;
  std::mutex movieMutex;  // one movie made at a time

  std::filesystem::path MoviePath(std::int64_t id) const { return config.dataDir / "movies" / (std::to_string(id) + ".gif"); }
};

}  // namespace qv::scores
