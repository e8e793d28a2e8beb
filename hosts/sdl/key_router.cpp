/*
 * Decides at each key press whether the host or the PC gets the key, and remembers the host's keys
 * in taken_ so that the release goes the same way as the press. Auto-repeats are dropped before
 * either path.
 */
#include "hosts/sdl/key_router.h"

#include "hosts/sdl/key_map.h"

namespace qv::sdl {

HostAction KeyRouter::Down(SDL_Scancode code, std::uint16_t mods, bool repeat, KeyInput& keys, std::vector<KeyChange>& out) {
  if (repeat) return HostAction::None;
  const bool alt = (mods & KMOD_ALT) != 0;
  const bool ctrl = (mods & KMOD_CTRL) != 0;
  const bool enter = code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER;
  HostAction action = HostAction::None;
  if (code == SDL_SCANCODE_F11 || (alt && enter)) {
    action = HostAction::ToggleFullscreen;
  } else if (ctrl && code == SDL_SCANCODE_F5) {
    action = HostAction::Screenshot;
  } else if (ctrl && code == SDL_SCANCODE_F6) {
    action = HostAction::SaveRecording;
  } else if (ctrl && (code == SDL_SCANCODE_PAUSE || code == SDL_SCANCODE_C)) {
    action = watching_ ? HostAction::None : HostAction::CtrlBreak;
  } else if (watching_ && code == SDL_SCANCODE_ESCAPE) {
    action = HostAction::StopWatching;
  }
  if (action != HostAction::None) {
    taken_.insert(code);
    return action;
  }
  // Ctrl+Break and Ctrl+C end here too while watching, without entering taken_.
  if (watching_) return HostAction::None;
  if (const std::uint8_t make = MakeCodeFor(code)) keys.Down(code, make, out);
  return HostAction::None;
}

void KeyRouter::Up(SDL_Scancode code, KeyInput& keys, std::vector<KeyChange>& out) {
  // The press decides, not the modifiers now: after Alt+Enter, letting go of Alt first still keeps
  // Enter's release from the PC.
  if (taken_.erase(code)) return;
  keys.Up(code, out);
}

void KeyRouter::Reset(KeyInput& keys, std::vector<KeyChange>& out) {
  // Gamepad sources are not picked, so they stay held.
  keys.ReleaseIf(IsKeyboardSource, out);
  taken_.clear();
}

}  // namespace qv::sdl
