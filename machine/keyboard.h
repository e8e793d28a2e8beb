// The keyboard: the scan-code latch at port 0x60, and the BIOS keyboard
// interrupt that turns scan codes into key words in the type-ahead buffer.
//
// Hosts deliver physical key events as scan-code set 1 make codes; this unit
// does what the BIOS INT 9 handler did with them: it keeps the shift, ctrl,
// alt and caps-lock state in the BIOS data area and appends the key word
// (scan code in the high byte, character in the low byte) of every key that
// produces one to the 16-word ring at 0040:001E, dropping it when full.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "memory.h"

namespace qv {

inline constexpr std::uint16_t kKeyboardDataPort = 0x60;
inline constexpr std::uint8_t kBreakBit = 0x80;  // added to the make code on release

// Make codes of the keys the program and the hosts name.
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
inline constexpr std::uint8_t kC = 0x2E;
}  // namespace scan

struct Keyboard {
  std::uint8_t port60 = 0;     // last byte the keyboard sent
  bool breakPending = false;   // Ctrl+Break seen, not yet acted on by DOS

  // Sets up the empty type-ahead ring and clear flags in the BIOS data area.
  static void Reset(Memory& memory);

  // A physical key went down (or repeated) or up.
  void KeyEvent(Memory& memory, std::uint8_t make, bool pressed);
  // Ctrl+Break: empties the type-ahead buffer, stores a 0 key word, flags the break.
  void CtrlBreak(Memory& memory);

  // The BIOS keyboard service's view of the ring.
  static bool HasKey(const Memory& memory);
  static bool PushKey(Memory& memory, std::uint16_t word);  // false when full
  static std::optional<std::uint16_t> PopKey(Memory& memory);
};

// The key word the BIOS produces for a make code under the given keyboard
// flags (bios_data.h), or nothing for keys that produce none (shift, ctrl...).
std::optional<std::uint16_t> BiosKeyWord(std::uint8_t make, std::uint8_t flags);

// How to type a printable ASCII character on a US keyboard.
struct Keystroke {
  std::uint8_t make;
  bool shift;
};
std::optional<Keystroke> KeystrokeForChar(char c);

}  // namespace qv
