// Keyboard keys between the window and the PC: the window's own keys
// (Alt+Enter and F11 for fullscreen, Ctrl+F5 for a screenshot) and
// Ctrl+Break / Ctrl+C are taken by the host, press and release alike, so
// that the program never sees them; every other key goes to the PC as the
// physical key it is.
#pragma once

#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include <cstdint>
#include <set>
#include <vector>

#include "hosts/common/key_input.h"
#include "hosts/sdl/key_sources.h"

namespace qv::sdl {

enum class HostAction { None, ToggleFullscreen, Screenshot, CtrlBreak };

class KeyRouter {
 public:
  // A key went down with the modifiers `mods`; `repeat` marks the host
  // system's auto-repeat, which is ignored (the PC repeats keys itself).
  HostAction Down(SDL_Scancode code, std::uint16_t mods, bool repeat, KeyInput& keys, std::vector<KeyChange>& out);
  void Up(SDL_Scancode code, KeyInput& keys, std::vector<KeyChange>& out);
  // The window lost or regained the focus: nothing counts as held any more.
  void Reset(KeyInput& keys, std::vector<KeyChange>& out);

 private:
  std::set<SDL_Scancode> taken_;  // went down as a host key: the release is the host's too
};

}  // namespace qv::sdl
