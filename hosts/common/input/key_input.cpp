/*
 * Two tables move together here: which PC key each source holds, and how many sources hold each
 * key. A change is appended to `out` only when a key's count leaves 0 or returns to it.
 */
#include "hosts/common/input/key_input.h"

namespace qv {

void KeyInput::Down(int source, std::uint8_t make, std::vector<KeyChange>& out) {
  make &= 0x7F;
  if (!held_.emplace(source, make).second) return;  // already down
  if (count_[make]++ != 0) return;                  // the PC key is already down
  out.push_back({make, true});
}

void KeyInput::Up(int source, std::vector<KeyChange>& out) {
  const auto it = held_.find(source);
  if (it == held_.end()) return;
  const std::uint8_t make = it->second;
  held_.erase(it);
  if (--count_[make] != 0) return;
  out.push_back({make, false});
}

void KeyInput::ReleaseIf(const std::function<bool(int source)>& which, std::vector<KeyChange>& out) {
  std::vector<int> sources;
  for (const auto& [source, make] : held_)
    if (which(source)) sources.push_back(source);
  // Up erases from held_, so the picks are gathered before the first release.
  for (int source : sources) Up(source, out);
}

}  // namespace qv
