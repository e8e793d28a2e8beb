// How every host numbers the sources of the PC's keys (key_input.h):
// keyboard keys by their USB HID usage (key_table.h), buttons on the screen
// (the page's touch pad) from kTouchSourceBase, and gamepad controls from
// kGamepadSourceBase, 64 to a pad.
#pragma once

namespace qv {

inline constexpr int kTouchSourceBase = 0x1000;
inline constexpr int kGamepadSourceBase = 0x10000;
inline constexpr int kControlsPerPad = 64;
inline constexpr int kLastSource = 0x7FFFFFFF;

constexpr bool IsKeyboardSource(int source) { return source >= 0 && source < kTouchSourceBase; }
constexpr bool IsTouchSource(int source) { return source >= kTouchSourceBase && source < kGamepadSourceBase; }
// Control `control` (0..63) of the pad a host numbers `pad` (0 and up).
constexpr int GamepadSource(int pad, int control) { return kGamepadSourceBase + pad * kControlsPerPad + control; }

// Where the PC's keys come from: each host hands its sources' presses and
// releases to a sink (the real-time core, realtime_core.h).
class KeySink {
 public:
  virtual ~KeySink() = default;
  // Source `source`, standing for PC key `make`, went down (`down`) or up.
  virtual void Key(int source, unsigned char make, bool down) = 0;
  // Every held source from `first` to `last` is let go.
  virtual void ReleaseSources(int first, int last) = 0;
};

}  // namespace qv
