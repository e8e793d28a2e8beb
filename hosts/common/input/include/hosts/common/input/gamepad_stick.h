// A gamepad's stick read as arrow keys, the same in every front-end.
#pragma once

namespace qv {

// A stick axis (-32768..32767) as a direction, -1, 0 or +1, with
// hysteresis: it takes a push past kStickPress to leave the centre and a
// return below kStickRelease to come back, so a stick resting near the
// threshold does not chatter.
inline constexpr int kStickPress = 16'000;
inline constexpr int kStickRelease = 12'000;
constexpr int StickDirection(int value, int previous) {
  if (value >= kStickPress || (previous > 0 && value >= kStickRelease)) return 1;
  if (value <= -kStickPress || (previous < 0 && value <= -kStickRelease)) return -1;
  return 0;
}

}  // namespace qv
