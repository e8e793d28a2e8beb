// The keys the emulated keyboard is told about, gathered from every physical
// source a host has (keyboard keys, gamepad buttons and stick directions,
// on-screen buttons).
//
// Two sources may stand for the same PC key (the grey and the keypad arrows,
// the D-pad and the stick): the PC key goes down with the first of them and
// up with the last, so the program never sees a release while one is held.
// Held keys repeat in the machine's own keyboard, not here.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace qv {

struct KeyChange {
  std::uint8_t make;
  bool pressed;
  bool operator==(const KeyChange&) const = default;
};

class KeyInput {
 public:
  // Source `source`, standing for PC key `make`, went down.
  void Down(int source, std::uint8_t make, std::vector<KeyChange>& out);
  // Source `source` went up (nothing happens if it was not down).
  void Up(int source, std::vector<KeyChange>& out);
  // Lets go of every source that `which` picks.
  void ReleaseIf(const std::function<bool(int source)>& which, std::vector<KeyChange>& out);

  bool IsDown(int source) const { return held_.count(source) != 0; }

 private:
  std::map<int, std::uint8_t> held_;  // source -> its PC key
  std::uint8_t count_[128] = {};      // sources holding each PC key
};

}  // namespace qv
