// Verification: a recording replayed by the headless runner in a child
// process under limits, in an empty working folder that holds only the
// character set; the scores are the runner's, never the file's.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "replay/confinement.h"
#include "storage/storage.h"

namespace qv::scores {

struct VerifierConfig {
  std::filesystem::path runner;   // quelvarnostik-replay
  std::filesystem::path charset;  // the shipped CHARSET.BSV
  std::filesystem::path scratch;  // where the per-run folders are made (and removed)
  std::uint64_t untilMs = 2 * 60 * 60 * 1000;  // emulated time a replay may take
  int cpuSeconds = 30;
  std::uint64_t memoryBytes = 1ull << 30;
  std::chrono::milliseconds wall{120'000};
  std::optional<ReplayUser> replayUser;  // the user replays run as when the service runs as root
};

// Replays `recording` and says what it scored, or why it is refused.
Verdict Verify(const VerifierConfig& config, std::string_view recording);

// Films `recording` up to `untilMs` as a GIF at `out` (written beside it and
// renamed into place); nothing when it worked, otherwise why not.
std::optional<std::string> MakeMovie(const VerifierConfig& config, std::string_view recording, std::uint64_t untilMs,
                                     const std::filesystem::path& out);

}  // namespace qv::scores
