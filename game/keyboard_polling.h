// Reading the keyboard during play and at the yes/no questions: one look at
// the scan-code port decides, and every look empties the BIOS type-ahead
// buffer so that keys pressed during play never pile up there.
#pragma once

#include <cstdint>

namespace qv {

// Scan codes (set 1 make codes) the game reacts to.
inline constexpr std::uint8_t kUpArrowCode = 0x48;
inline constexpr std::uint8_t kDownArrowCode = 0x50;
inline constexpr std::uint8_t kRightArrowCode = 0x4D;
inline constexpr std::uint8_t kLeftArrowCode = 0x4B;
inline constexpr std::uint8_t kYesKeyCode = 0x15;
inline constexpr std::uint8_t kNoKeyCode = 0x31;

// Empties the type-ahead buffer: the tail offset's low byte into the head's.
void FlushKeyBuffer();

// Each flag becomes 1 when the port holds that arrow's make code, else 0.
void ReadArrowKeys(std::int16_t& UpKey, std::int16_t& DownKey, std::int16_t& RightKey, std::int16_t& LeftKey);

// Polls the port until it holds the Y or the N key: 1 for Y, 0 for N.
std::int16_t AskYesNo();

}  // namespace qv
