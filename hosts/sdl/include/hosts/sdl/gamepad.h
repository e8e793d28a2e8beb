// Gamepads through SDL's game-controller mapping, handed to the shared
// gamepad rules (hosts/common/input/gamepad.h). Pads may be plugged in and out at
// any time; a pad that goes lets go of its keys.
#pragma once

#include <SDL.h>

#include <map>

#include "hosts/common/input/gamepad.h"

namespace qv::sdl {

// The standard pad's button for an SDL controller button.
PadButton PadButtonFor(SDL_GameControllerButton button);

class Gamepads {
 public:
  Gamepads() = default;
  Gamepads(const Gamepads&) = delete;
  Gamepads& operator=(const Gamepads&) = delete;
  ~Gamepads();

  // Handles a controller event; what it means for the PC's keys goes to `input`.
  void Handle(const SDL_Event& event, PadInput& input);

 private:
  std::map<SDL_JoystickID, SDL_GameController*> pads_;
};

}  // namespace qv::sdl
