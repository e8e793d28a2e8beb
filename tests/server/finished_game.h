// A recording of a finished game, as the game would have recorded it: the
// golden script "game-over.txt" with the header, its keys and a closing quit.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>

#include "hosts/common/scripts/replay_rules.h"
#include "support/scratch_dir.h"

namespace qv::test {

inline std::string AFinishedGame() {
  std::string out = RecordingHeader() + "\n";
  std::istringstream in(ReadAll(std::filesystem::path(QV_SOURCE_DIR) / "tests/golden/scripts/game-over.txt"));
  std::uint64_t last = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#' || line.find(" dump ") != std::string::npos) continue;
    out += line + "\n";
    last = std::stoull(line);
  }
  return out + std::to_string(last + 1000) + " quit\n";
}

}  // namespace qv::test
