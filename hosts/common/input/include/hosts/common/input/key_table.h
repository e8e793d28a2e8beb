// The one table of physical keys shared by every host: each key of the host
// keyboard, named by its USB HID usage (keyboard page 0x07, which is also
// SDL's scancode numbering) and by its DOM `KeyboardEvent.code`, with the
// PC keyboard's scan-code set 1 make code it sends.
//
// Keys are physical positions, not the characters printed on them, so the
// emulated PC sees the same key whatever layout the host uses. Keys of the
// enhanced keyboard that send an 0xE0 prefix before their code (the grey
// arrows, grey Insert/Home/..., keypad Enter and /, right Ctrl and Alt) end
// on the code of their keypad or main-block twin, which is all the emulated
// BIOS and the game look at.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace qv {

struct PhysicalKey {
  std::uint16_t usage;   // USB HID usage on the keyboard page
  const char* code;      // DOM KeyboardEvent.code, or "" when no DOM code names this usage
  std::uint8_t make;     // scan-code set 1 make code
};

// Every key the PC keyboard has, each usage once.
std::span<const PhysicalKey> PhysicalKeys();

// The make code of a key by its HID usage / DOM code, or 0 for keys the PC
// keyboard does not have (Windows keys, media keys...).
std::uint8_t MakeCodeForUsage(int usage);
std::uint8_t MakeCodeForDomCode(std::string_view code);

}  // namespace qv
