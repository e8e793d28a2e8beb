// Reading the keyboard during play and at the yes/no questions: one look at
// the scan-code port decides, and every look empties the BIOS type-ahead
// buffer so that keys pressed during play never pile up there.
#pragma once

#include <cstdint>

namespace qv {

// Empties the type-ahead buffer: the tail offset's low byte into the head's.
void FlushKeyBuffer();

// Each flag becomes 1 when the port holds that arrow's make code, else 0.
void ReadArrowKeys(std::int16_t& UpKey, std::int16_t& DownKey, std::int16_t& RightKey, std::int16_t& LeftKey);

// Polls the port until it holds the Y or the N key: 1 for Y, 0 for N.
std::int16_t AskYesNo();

}  // namespace qv
