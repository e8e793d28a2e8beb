// The BIOS video modes the program sets (INT 10h, AH=0).
#pragma once

#include <cstdint>

namespace qv {

inline constexpr std::uint8_t kTextMode = 0x03;      // 80 x 25 colour text at B800
inline constexpr std::uint8_t kPlanarMode = 0x12;    // 640 x 480, 16 colours (shown black here)
inline constexpr std::uint8_t kGraphicsMode = 0x13;  // 320 x 200, 256 colours at A000

}  // namespace qv
