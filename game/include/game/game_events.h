// What the game loop tells the host through the listener of program.h.
#pragma once

#include <cstdint>

namespace qv {

// A game begins: before its first frame.
void NotifyGameStart();

// This frame's arrow flags, as ReadArrowKeys wrote them.
void NotifyArrowKeys(std::int16_t UpKey, std::int16_t DownKey, std::int16_t RightKey, std::int16_t LeftKey);

// A game ended with `score`; `highScore` already counts it.
void NotifyGameOver(std::int16_t score, std::int16_t highScore);

}  // namespace qv
