// Physical keys of the host keyboard as the PC keyboard's scan codes. The
// window reports keys by position (SDL scancodes), looked up in the key table
// every host shares (hosts/common/input/key_table.h).
#pragma once

#include <SDL_scancode.h>

#include <cstdint>

namespace qv::sdl {

// The scan-code set 1 make code of a physical key, or 0 for keys the PC
// keyboard does not have (Windows keys, media keys...).
std::uint8_t MakeCodeFor(SDL_Scancode scancode);

}  // namespace qv::sdl
