// Gamepads, through SDL's game-controller mapping: the D-pad and the left
// stick act as the arrow keys, A and Start as Y, B and Back as N. Pads may be
// plugged in and out at any time; a pad that goes lets go of its keys.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <map>
#include <vector>

#include "hosts/common/gamepad_stick.h"
#include "hosts/common/key_input.h"
#include "hosts/sdl/key_sources.h"

namespace qv::sdl {

// The PC key a controller button stands for, or 0.
std::uint8_t MakeCodeForButton(SDL_GameControllerButton button);

class Gamepads {
 public:
  Gamepads() = default;
  Gamepads(const Gamepads&) = delete;
  Gamepads& operator=(const Gamepads&) = delete;
  ~Gamepads();

  // Handles a controller event; key changes for the PC go to `out`.
  void Handle(const SDL_Event& event, KeyInput& keys, std::vector<KeyChange>& out);

 private:
  struct Pad {
    SDL_GameController* controller = nullptr;
    int stickX = 0, stickY = 0;
  };
  static int Source(SDL_JoystickID pad, int control) { return kGamepadSourceBase + pad * 64 + control; }
  void Stick(SDL_JoystickID id, int& state, int value, int negativeControl, std::uint8_t negativeKey,
             std::uint8_t positiveKey, KeyInput& keys, std::vector<KeyChange>& out);

  std::map<SDL_JoystickID, Pad> pads_;
};

}  // namespace qv::sdl
