// How the window numbers the sources of key input (hosts/common/key_input.h):
// keyboard keys by SDL scancode, below kGamepadSourceBase; gamepad controls
// from kGamepadSourceBase up.
#pragma once

namespace qv::sdl {

inline constexpr int kGamepadSourceBase = 0x10000;
inline bool IsKeyboardSource(int source) { return source < kGamepadSourceBase; }

}  // namespace qv::sdl
