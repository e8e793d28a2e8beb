/*
 * Polls the keyboard data port directly for the last scan code and discards what the BIOS queued
 * meanwhile.
 */
#include "game/keyboard_polling.h"

#include "game/machine_addresses.h"
#include "machine/io_ports.h"
#include "machine/scan_codes.h"
#include "machine/services.h"

namespace qv {

// Equal head and tail mean an empty queue.
void FlushKeyBuffer() { PokeByte(KeyBufferHead, PeekByte(KeyBufferTail)); }

void ReadArrowKeys(std::int16_t& UpKey, std::int16_t& DownKey, std::int16_t& RightKey, std::int16_t& LeftKey) {
  // One read serves all four flags, so at most one becomes 1.
  const std::uint8_t code = PortIn(kKeyboardDataPort);
  UpKey = code == scan::kUp;
  DownKey = code == scan::kDown;
  RightKey = code == scan::kRight;
  LeftKey = code == scan::kLeft;
  FlushKeyBuffer();
}

std::int16_t AskYesNo() {
  for (;;) {
    const std::uint8_t code = PortIn(kKeyboardDataPort);
    const bool yes = code == scan::kY;
    const bool no = code == scan::kN;
    FlushKeyBuffer();
    if (yes || no) return yes ? 1 : 0;
  }
}

}  // namespace qv
