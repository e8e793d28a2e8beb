#include "hosts/sdl/gamepad.h"

#include "machine/scan_codes.h"

namespace qv::sdl {
namespace {

// Controls of a pad, numbered as key sources: buttons by SDL's number, the
// stick's four directions after them.
constexpr int kStickLeft = 40, kStickRight = 41, kStickUp = 42, kStickDown = 43;

}  // namespace

std::uint8_t MakeCodeForButton(SDL_GameControllerButton button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return scan::kUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return scan::kDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return scan::kLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return scan::kRight;
    case SDL_CONTROLLER_BUTTON_A:
    case SDL_CONTROLLER_BUTTON_START: return scan::kY;
    case SDL_CONTROLLER_BUTTON_B:
    case SDL_CONTROLLER_BUTTON_BACK: return scan::kN;
    default: return 0;
  }
}

Gamepads::~Gamepads() {
  for (auto& [id, pad] : pads_) SDL_GameControllerClose(pad.controller);
}

void Gamepads::Stick(SDL_JoystickID id, int& state, int value, int negativeControl, std::uint8_t negativeKey,
                     std::uint8_t positiveKey, KeyInput& keys, std::vector<KeyChange>& out) {
  const int direction = StickDirection(value, state);
  if (direction == state) return;
  if (state != 0) keys.Up(Source(id, negativeControl + (state > 0)), out);
  if (direction != 0) keys.Down(Source(id, negativeControl + (direction > 0)), direction > 0 ? positiveKey : negativeKey, out);
  state = direction;
}

void Gamepads::Handle(const SDL_Event& event, KeyInput& keys, std::vector<KeyChange>& out) {
  switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED: {
      SDL_GameController* controller = SDL_GameControllerOpen(event.cdevice.which);
      if (!controller) return;
      const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
      if (pads_.count(id)) {
        SDL_GameControllerClose(controller);  // already open (reported twice)
        return;
      }
      pads_[id].controller = controller;
      return;
    }
    case SDL_CONTROLLERDEVICEREMOVED: {
      const auto it = pads_.find(event.cdevice.which);
      if (it == pads_.end()) return;
      const int first = Source(it->first, 0), last = Source(it->first, 63);
      keys.ReleaseIf([&](int source) { return source >= first && source <= last; }, out);
      SDL_GameControllerClose(it->second.controller);
      pads_.erase(it);
      return;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      if (!pads_.count(event.cbutton.which)) return;
      const auto button = static_cast<SDL_GameControllerButton>(event.cbutton.button);
      const std::uint8_t make = MakeCodeForButton(button);
      if (make == 0) return;
      const int source = Source(event.cbutton.which, event.cbutton.button);
      if (event.type == SDL_CONTROLLERBUTTONDOWN) {
        keys.Down(source, make, out);
      } else {
        keys.Up(source, out);
      }
      return;
    }
    case SDL_CONTROLLERAXISMOTION: {
      const auto it = pads_.find(event.caxis.which);
      if (it == pads_.end()) return;
      Pad& pad = it->second;
      if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) {
        Stick(it->first, pad.stickX, event.caxis.value, kStickLeft, scan::kLeft, scan::kRight, keys, out);
      } else if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) {
        Stick(it->first, pad.stickY, event.caxis.value, kStickUp, scan::kUp, scan::kDown, keys, out);
      }
      return;
    }
    default:
      return;
  }
}

}  // namespace qv::sdl
