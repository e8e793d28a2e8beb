// Gamepads as the PC's keys, the same in every host: the D-pad and the left
// stick act as the arrow keys, A and Start as Y, B and Back as N.
//
// Buttons are named by their place on a standard pad (SDL's game
// controllers and the browsers' "standard" mapping both name them so); each
// host turns its own numbering into PadButton and hands the pad's changes
// to a PadInput, which gives the PC's keys to a KeySink. A stick is read with
// hysteresis (gamepad_stick.h).
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "hosts/common/input/gamepad_stick.h"
#include "hosts/common/input/key_sources.h"

namespace qv {

// In SDL's order (SDL_GameControllerButton), which sdl's gamepad code relies on.
enum class PadButton {
  South, East, West, North,  // A, B, X, Y on an Xbox pad
  Back, Guide, Start,
  LeftStick, RightStick, LeftShoulder, RightShoulder,
  DpadUp, DpadDown, DpadLeft, DpadRight,
  Count
};

enum class PadAxis { LeftX, LeftY };

// The PC key a button stands for, or 0.
std::uint8_t MakeCodeForPadButton(PadButton button);
// A button of the browsers' standard gamepad mapping by its index there.
std::optional<PadButton> PadButtonForStandardIndex(int index);

class PadInput {
 public:
  explicit PadInput(KeySink& sink) : sink_(sink) {}

  // Pad `pad` (any number from 0 the host gives it) pressed or let go of `button`.
  void Button(int pad, PadButton button, bool down);
  // A stick axis of pad `pad` moved to `value` (-32768..32767).
  void Axis(int pad, PadAxis axis, int value);
  // The pad went: its keys are let go.
  void Remove(int pad);

 private:
  // The stick's four directions are controls after the buttons.
  static constexpr int kStickLeft = 40, kStickRight = 41, kStickUp = 42, kStickDown = 43;
  struct Stick {
    int x = 0, y = 0;  // directions, -1, 0 or +1
  };
  KeySink& sink_;
  std::map<int, Stick> sticks_;
};

}  // namespace qv
