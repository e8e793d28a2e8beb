// What the game loop tells the host through the listener of program.h.
#pragma once

#include <cstdint>

namespace qv {

// A game ended with `score`; `highScore` already counts it.
void NotifyGameOver(std::int16_t score, std::int16_t highScore);

}  // namespace qv
