#include "hosts/sdl/key_map.h"

#include "hosts/common/input/key_table.h"

namespace qv::sdl {

// SDL numbers keys by their USB HID usage, as the shared key table does.
static_assert(SDL_SCANCODE_A == 0x04 && SDL_SCANCODE_RETURN == 0x28 && SDL_SCANCODE_NONUSBACKSLASH == 0x64 &&
              SDL_SCANCODE_KP_ENTER == 0x58 && SDL_SCANCODE_LCTRL == 0xE0 && SDL_SCANCODE_RALT == 0xE6);

std::uint8_t MakeCodeFor(SDL_Scancode scancode) { return MakeCodeForUsage(static_cast<int>(scancode)); }

}  // namespace qv::sdl
