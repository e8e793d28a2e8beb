// The program, as a host starts it: RunProgram(pc, &qv::QuelvarnostikMain).
#pragma once

#include <functional>

namespace qv {

// The whole program, from the file check to the return to text mode. Runs
// on the current PC and never returns normally: it ends through EndProgram.
void QuelvarnostikMain();

// The program's version, as "MAJOR.MINOR".
const char* ProgramVersion();

// The end of a game, as the program tells it to its host: the game's score
// and the high score once it has been updated with it.
struct GameOver {
  int score = 0;
  int highScore = 0;
};

// What one frame of a game read of the arrow keys: ReadArrowKeys' four
// flags (at most one of them set).
struct ArrowKeys {
  bool up = false;
  bool down = false;
  bool right = false;
  bool left = false;
};

// Hosts that want to know about games (to count them, to print scores, to
// note the high score in a recording, to fingerprint a game) subscribe
// before the run. Each function may be empty:
//  - `started` at the start of every game, before its first frame (the
//    random source has not yet been drawn from for it);
//  - `arrowsRead` in every frame of a game, as soon as the frame has read
//    the arrow keys, the game's last frame included;
//  - `over` at the end of every game, after the high score is updated and
//    before "Play again?" is drawn.
// They are called on the program's thread and cost the program no emulated
// time, so a run stays the same with or without them. One listener for the
// process; a new one replaces the old, an empty one ends the subscription.
struct GameListener {
  std::function<void()> started;
  std::function<void(const ArrowKeys&)> arrowsRead;
  std::function<void(const GameOver&)> over;
};
void SetGameListener(GameListener listener);

// The same for a host that only wants the end of each game.
void SetGameOverListener(std::function<void(const GameOver&)> listener);

}  // namespace qv
