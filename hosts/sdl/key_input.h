// The keys the emulated keyboard is told about, gathered from every physical
// source (keyboard keys, gamepad buttons and stick directions), with the PC's
// typematic repeat on top.
//
// Two sources may stand for the same PC key (the grey and the keypad arrows,
// the D-pad and the stick): the PC key goes down with the first of them and
// up with the last, so the program never sees a release while one is held.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "hosts/sdl/typematic.h"

namespace qv::sdl {

struct KeyChange {
  std::uint8_t make;
  bool pressed;  // a repeat is a press again
  bool operator==(const KeyChange&) const = default;
};

// Sources are numbered by their owner: keyboard keys by SDL scancode (below
// kGamepadSourceBase), gamepad controls from kGamepadSourceBase up.
inline constexpr int kGamepadSourceBase = 0x10000;
inline bool IsKeyboardSource(int source) { return source < kGamepadSourceBase; }

class KeyInput {
 public:
  // Source `source`, standing for PC key `make`, went down at `now`.
  void Down(int source, std::uint8_t make, std::uint64_t now, std::vector<KeyChange>& out);
  // Source `source` went up (nothing happens if it was not down).
  void Up(int source, std::vector<KeyChange>& out);
  // Lets go of every source that `which` picks.
  void ReleaseIf(const std::function<bool(int source)>& which, std::vector<KeyChange>& out);
  // Typematic repeats due at `now`.
  void Tick(std::uint64_t now, std::vector<KeyChange>& out);

  bool IsDown(int source) const { return held_.count(source) != 0; }

 private:
  std::map<int, std::uint8_t> held_;  // source -> its PC key
  std::uint8_t count_[128] = {};      // sources holding each PC key
  Typematic typematic_;
};

}  // namespace qv::sdl
