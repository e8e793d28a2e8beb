// Physical keys of the host keyboard as the PC keyboard's scan codes.
//
// The window reports keys by position (SDL scancodes), not by the character
// printed on them, so the emulated PC sees the same key whatever layout the
// host uses. Keys of the enhanced keyboard that send an 0xE0 prefix before
// their code (the grey arrows, grey Insert/Home/..., keypad Enter and /,
// right Ctrl and Alt) end on the code of their keypad or main-block twin,
// which is all the emulated BIOS and the game look at.
#pragma once

#include <SDL_scancode.h>

#include <cstdint>

namespace qv::sdl {

// The scan-code set 1 make code of a physical key, or 0 for keys the PC
// keyboard does not have (Windows keys, media keys...).
std::uint8_t MakeCodeFor(SDL_Scancode scancode);

}  // namespace qv::sdl
