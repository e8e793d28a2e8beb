/*
 * Turns SDL controller events into button and stick reports for PadInput, keyed by SDL's joystick
 * instance id. A pad is opened on its added event and stays in pads_ until it is removed or the
 * object is destroyed. Button and axis events whose id is not in that map are dropped, so a pad's
 * added event has to be handled first.
 */
#include "hosts/sdl/gamepad.h"

namespace qv::sdl {

// SDL's controller buttons come in the shared enum's order.
static_assert(static_cast<int>(PadButton::South) == SDL_CONTROLLER_BUTTON_A &&
              static_cast<int>(PadButton::Back) == SDL_CONTROLLER_BUTTON_BACK &&
              static_cast<int>(PadButton::Start) == SDL_CONTROLLER_BUTTON_START &&
              static_cast<int>(PadButton::RightShoulder) == SDL_CONTROLLER_BUTTON_RIGHTSHOULDER &&
              static_cast<int>(PadButton::DpadRight) == SDL_CONTROLLER_BUTTON_DPAD_RIGHT);

// Values outside the shared enum, such as SDL's invalid button -1, become Count.
PadButton PadButtonFor(SDL_GameControllerButton button) {
  return button >= 0 && button < static_cast<int>(PadButton::Count) ? static_cast<PadButton>(button) : PadButton::Count;
}

Gamepads::~Gamepads() {
  // The host that owns the pads is destroyed before main calls SDL_Quit, so SDL is still up here.
  for (auto& [id, controller] : pads_) SDL_GameControllerClose(controller);
}

void Gamepads::Handle(const SDL_Event& event, PadInput& input) {
  switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED: {
      SDL_GameController* controller = SDL_GameControllerOpen(event.cdevice.which);
      if (!controller) return;
      // An added event carries a device index, the later events an instance id, so the id is
      // looked up here.
      const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
      // SDL counts opens, so closing here undoes just the second one and the stored pointer stays
      // valid.
      if (pads_.count(id)) {
        SDL_GameControllerClose(controller);  // already open (reported twice)
        return;
      }
      pads_[id] = controller;
      return;
    }
    case SDL_CONTROLLERDEVICEREMOVED: {
      const auto it = pads_.find(event.cdevice.which);
      if (it == pads_.end()) return;
      // Uses the map entry, so it comes before the erase.
      input.Remove(it->first);
      SDL_GameControllerClose(it->second);
      pads_.erase(it);
      return;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      if (!pads_.count(event.cbutton.which)) return;
      input.Button(event.cbutton.which, PadButtonFor(static_cast<SDL_GameControllerButton>(event.cbutton.button)),
                   event.type == SDL_CONTROLLERBUTTONDOWN);
      return;
    case SDL_CONTROLLERAXISMOTION:
      if (!pads_.count(event.caxis.which)) return;
      if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) {
        input.Axis(event.caxis.which, PadAxis::LeftX, event.caxis.value);
      } else if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) {
        input.Axis(event.caxis.which, PadAxis::LeftY, event.caxis.value);
      }
      return;
    default:
      return;
  }
}

}  // namespace qv::sdl
