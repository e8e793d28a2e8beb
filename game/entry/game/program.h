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

// Hosts that want to know about games (to count them, to print scores, to
// note the high score in a recording) subscribe before the run:
// `listener` is called on the program's thread at the end of every game,
// after the high score is updated and before "Play again?" is drawn. It
// costs the program no emulated time, so a run stays the same with or
// without it. One listener for the process; a new one replaces the old, an
// empty function ends the subscription.
void SetGameOverListener(std::function<void(const GameOver&)> listener);

}  // namespace qv
