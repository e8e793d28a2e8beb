/*
 * Turns gamepad buttons and stick movement into key presses and releases on a sink, each under a
 * source number made from pad and control. Buttons pass straight through, while a stick axis keeps
 * its last direction per pad, so only a change of direction sends keys. Removing a pad releases
 * its whole range of sources.
 */
#include "hosts/common/input/gamepad.h"

#include "machine/scan_codes.h"

namespace qv {

std::uint8_t MakeCodeForPadButton(PadButton button) {
  switch (button) {
    case PadButton::DpadUp: return scan::kUp;
    case PadButton::DpadDown: return scan::kDown;
    case PadButton::DpadLeft: return scan::kLeft;
    case PadButton::DpadRight: return scan::kRight;
    case PadButton::South:
    case PadButton::Start: return scan::kY;
    case PadButton::East:
    case PadButton::Back: return scan::kN;
    default: return 0;
  }
}

std::optional<PadButton> PadButtonForStandardIndex(int index) {
  // https://w3c.github.io/gamepad/#remapping: buttons 0..16 of the standard layout.
  static constexpr PadButton kStandard[] = {
      PadButton::South,     PadButton::East,       PadButton::West,     PadButton::North,         PadButton::LeftShoulder,
      PadButton::RightShoulder, PadButton::Count,  PadButton::Count,    PadButton::Back,          PadButton::Start,
      PadButton::LeftStick, PadButton::RightStick, PadButton::DpadUp,   PadButton::DpadDown,      PadButton::DpadLeft,
      PadButton::DpadRight, PadButton::Guide,
  };
  // Count marks the holes at indexes 6 and 7, which give no button.
  if (index < 0 || index >= static_cast<int>(std::size(kStandard)) || kStandard[index] == PadButton::Count) return std::nullopt;
  return kStandard[index];
}

void PadInput::Button(int pad, PadButton button, bool down) {
  const std::uint8_t make = MakeCodeForPadButton(button);
  if (make == 0) return;
  sink_.Key(GamepadSource(pad, static_cast<int>(button)), make, down);
}

void PadInput::Axis(int pad, PadAxis axis, int value) {
  Stick& stick = sticks_[pad];
  const bool x = axis == PadAxis::LeftX;
  int& state = x ? stick.x : stick.y;
  const int negativeControl = x ? kStickLeft : kStickUp;
  const std::uint8_t negativeKey = x ? scan::kLeft : scan::kUp, positiveKey = x ? scan::kRight : scan::kDown;
  const int direction = StickDirection(value, state);
  if (direction == state) return;
  // The old key goes up before the new one goes down: a flick from left to right releases left,
  // then presses right.
  if (state != 0) sink_.Key(GamepadSource(pad, negativeControl + (state > 0)), state > 0 ? positiveKey : negativeKey, false);
  if (direction != 0) sink_.Key(GamepadSource(pad, negativeControl + (direction > 0)), direction > 0 ? positiveKey : negativeKey, true);
  state = direction;
}

void PadInput::Remove(int pad) {
  // Without this, a stick state left under this pad number could make a later push look unchanged
  // and send no press.
  sticks_.erase(pad);
  sink_.ReleaseSources(GamepadSource(pad, 0), GamepadSource(pad, kControlsPerPad - 1));
}

}  // namespace qv
