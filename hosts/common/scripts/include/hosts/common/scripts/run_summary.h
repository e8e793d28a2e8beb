// What a run's games were, as every host reports them: the runner's
// --summary lines and its --summary-json line, and the page's list of scores
// at the end of a replay, all made here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hosts/common/scripts/game_fingerprint.h"
#include "machine/port.h"

namespace qv {

struct SummaryGame {
  int score = 0;
  int highScore = 0;         // once this game's score counts
  std::uint64_t frames = 0;  // the frames it played, its last (the one that ended it) included
  std::string fingerprint;   // game_fingerprint.h
};

struct RunSummary {
  std::vector<SummaryGame> games;  // the finished games, in the order played
  GameFingerprint current;         // of the game going on, if one is
};

// Fills `summary` with the games the program plays on `pc` for as long as it
// lives (through the program's game listener, of which there is one for the
// process), and calls `ended`, when given, with each game as it ends. It
// costs the run nothing: a run is the same watched or not.
class GameWatch {
 public:
  GameWatch(const Machine& pc, RunSummary& summary, std::function<void(const SummaryGame&)> ended = {});
  ~GameWatch();
  GameWatch(const GameWatch&) = delete;
  GameWatch& operator=(const GameWatch&) = delete;
};

// "game N: score S, high score H" for games[i] (N counts from 1).
std::string SummaryLine(const RunSummary& summary, std::size_t i);

// Every game's SummaryLine, each ended by a line break; empty when no game ended.
std::string SummaryText(const RunSummary& summary);

// The best game: the first of the highest score; none without games.
std::optional<std::size_t> BestGame(const RunSummary& summary);

// How a run ended, in one word: "exit" (the program ended itself), "quit"
// (the script's quit, the host closed it, a stop signal) or "limit".
const char* RunEndWord(const RunResult& result);

// The run as one line of JSON (no line break), the runner's --summary-json:
//   {"games":[{"score":S,"frames":F,"fingerprint":"HEX"},...],"best":I|null,
//    "length_ms":MS,"end":"exit"|"quit"|"limit"}
// `best` indexes `games`; `length_ms` is the run's emulated length.
std::string SummaryJson(const RunSummary& summary, const RunResult& result);

}  // namespace qv
