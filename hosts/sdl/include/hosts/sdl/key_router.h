// Keyboard keys between the window and the PC: the window's own keys
// (Alt+Enter and F11 for fullscreen, Ctrl+F5 for a screenshot, Ctrl+F6 to
// save the recording) and Ctrl+Break / Ctrl+C are taken by the host, press
// and release alike, so that the program never sees them; every other key
// goes to the PC as the physical key it is. While a replay is watched the
// PC gets its keys from the replay alone: the window's own keys still
// work, Escape stops watching, and every other key goes nowhere.
#pragma once

#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include <cstdint>
#include <set>
#include <vector>

#include "hosts/common/key_input.h"
#include "hosts/sdl/key_sources.h"

namespace qv::sdl {

enum class HostAction { None, ToggleFullscreen, Screenshot, SaveRecording, CtrlBreak, StopWatching };

class KeyRouter {
 public:
  explicit KeyRouter(bool watching = false) : watching_(watching) {}

  // A key went down with the modifiers `mods`; `repeat` marks the host
  // system's auto-repeat, which is ignored (the PC repeats keys itself).
  HostAction Down(SDL_Scancode code, std::uint16_t mods, bool repeat, KeyInput& keys, std::vector<KeyChange>& out);
  void Up(SDL_Scancode code, KeyInput& keys, std::vector<KeyChange>& out);
  // The window lost or regained the focus: nothing counts as held any more.
  void Reset(KeyInput& keys, std::vector<KeyChange>& out);

 private:
  bool watching_;
  std::set<SDL_Scancode> taken_;  // went down as a host key: the release is the host's too
};

}  // namespace qv::sdl
