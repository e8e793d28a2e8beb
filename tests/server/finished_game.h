// Recordings as the game would have recorded them: a script's keys with the
// header and a closing quit, and a finished game made so.
#pragma once

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "hosts/common/scripts/replay_rules.h"
#include "support/scratch_dir.h"

namespace qv::test {

// A script as the game would have recorded it: the header (with a claimed
// high score when one is given), its keys (no dumps, no comments), and a
// closing quit.
inline std::string RecordingOf(const std::string& script, std::optional<int> highScoreClaim = 0) {
  std::string out = RecordingHeader() + "\n";
  if (highScoreClaim) out += "# high score so far: " + std::to_string(*highScoreClaim) + "\n";
  std::istringstream in(script);
  std::uint64_t last = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#' || line.find(" dump ") != std::string::npos) continue;
    out += line + "\n";
    last = std::stoull(line);
  }
  return out + std::to_string(last + 1000) + " quit\n";
}

// The golden script "game-over.txt", recorded.
inline std::string AFinishedGame() {
  return RecordingOf(ReadAll(std::filesystem::path(QV_SOURCE_DIR) / "tests/golden/scripts/game-over.txt"), std::nullopt);
}

}  // namespace qv::test
