// The I/O ports the program reads and writes.
#pragma once

#include <cstdint>

namespace qv {

inline constexpr std::uint16_t kKeyboardDataPort = 0x60;   // scan code of the last key event
inline constexpr std::uint16_t kDacReadIndexPort = 0x3C7;  // VGA DAC: entry to read next
inline constexpr std::uint16_t kDacWriteIndexPort = 0x3C8; // VGA DAC: entry to write next
inline constexpr std::uint16_t kDacDataPort = 0x3C9;       // VGA DAC: red, green, blue in turn

}  // namespace qv
