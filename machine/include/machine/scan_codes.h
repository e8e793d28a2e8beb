// Scan-code set 1: the make codes a PC keyboard sends, which hosts deliver to
// the machine and the program reads at port 0x60. A release sends the make
// code plus kBreakBit.
#pragma once

#include <cstdint>
#include <optional>

namespace qv {

inline constexpr std::uint8_t kBreakBit = 0x80;

namespace scan {
inline constexpr std::uint8_t kEscape = 0x01;
inline constexpr std::uint8_t kBackspace = 0x0E;
inline constexpr std::uint8_t kTab = 0x0F;
inline constexpr std::uint8_t kEnter = 0x1C;
inline constexpr std::uint8_t kCtrl = 0x1D;
inline constexpr std::uint8_t kLeftShift = 0x2A;
inline constexpr std::uint8_t kRightShift = 0x36;
inline constexpr std::uint8_t kAlt = 0x38;
inline constexpr std::uint8_t kSpace = 0x39;
inline constexpr std::uint8_t kCapsLock = 0x3A;
inline constexpr std::uint8_t kScrollLock = 0x46;
inline constexpr std::uint8_t kUp = 0x48;
inline constexpr std::uint8_t kLeft = 0x4B;
inline constexpr std::uint8_t kRight = 0x4D;
inline constexpr std::uint8_t kDown = 0x50;
inline constexpr std::uint8_t kY = 0x15;
inline constexpr std::uint8_t kN = 0x31;
}  // namespace scan

// How to type a printable ASCII character on the PC's US keyboard: the key
// and whether Shift is held; nothing for a character no key gives.
struct Keystroke {
  std::uint8_t make;
  bool shift;
};
std::optional<Keystroke> KeystrokeForChar(char c);

}  // namespace qv
