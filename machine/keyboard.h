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

#include "machine/io_ports.h"
#include "machine/scan_codes.h"
#include "memory.h"

namespace qv {


struct Keyboard {
  // Typematic repeat: a key held down sends its make code again after
  // 500 ms, then about 10.9 times a second, until it is released or another
  // key is pressed (only the last key pressed repeats, and it does not hand
  // the repeat back to a key still held).
  static constexpr std::uint64_t kRepeatDelayNs = 500'000'000;
  static constexpr std::uint64_t kRepeatPeriodNs = 91'743'119;  // 1 / 10.9 s
  static constexpr std::uint64_t kNoRepeat = UINT64_MAX;

  std::uint8_t port60 = 0;     // last byte the keyboard sent
  bool breakPending = false;   // Ctrl+Break seen, not yet acted on by DOS
  std::uint8_t repeatKey = 0;  // the key that repeats, when repeatAt is set
  std::uint64_t repeatAt = kNoRepeat;

  // Sets up the empty type-ahead ring and clear flags in the BIOS data area.
  static void Reset(Memory& memory);

  // A physical key went down or up at emulated time `now`.
  void KeyEvent(Memory& memory, std::uint8_t make, bool pressed, std::uint64_t now);
  // When the held key repeats next (kNoRepeat when none does), and the repeat.
  std::uint64_t NextRepeatAt() const { return repeatAt; }
  void Repeat(Memory& memory);
  // Ctrl+Break: empties the type-ahead buffer, stores a 0 key word, flags the break.
  void CtrlBreak(Memory& memory);

  // The BIOS keyboard service's view of the ring.
  static bool HasKey(const Memory& memory);
  static bool PushKey(Memory& memory, std::uint16_t word);  // false when full
  static std::optional<std::uint16_t> PopKey(Memory& memory);

 private:
  // What the keyboard interrupt does with one make or break code.
  void Send(Memory& memory, std::uint8_t make, bool pressed);
};

// The key word the BIOS produces for a make code under the given keyboard
// flags (bios_data.h), or nothing for keys that produce none (shift, ctrl...).
std::optional<std::uint16_t> BiosKeyWord(std::uint8_t make, std::uint8_t flags);


}  // namespace qv
