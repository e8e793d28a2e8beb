// The PC keyboard's typematic repeat: a key held down sends its make code
// again after 500 ms, then about 10.9 times a second, until it is released
// or another key is pressed (only the last key pressed repeats, and it does
// not hand the repeat back to a key still held). Driven by the host's own
// clock, never by the host system's key repeat, so every player gets the PC's
// rate.
#pragma once

#include <cstdint>
#include <optional>

namespace qv::sdl {

class Typematic {
 public:
  static constexpr std::uint64_t kDelayNs = 500'000'000;
  static constexpr std::uint64_t kPeriodNs = 91'743'119;  // 1 / 10.9 s

  // `make` went down at `now`: it becomes the repeating key.
  void Press(std::uint8_t make, std::uint64_t now) {
    key_ = make;
    next_ = now + kDelayNs;
  }
  // `make` went up: the repeat stops if it was the repeating key.
  void Release(std::uint8_t make) {
    if (key_ == make) key_.reset();
  }
  void Stop() { key_.reset(); }

  // The key to repeat at `now`, if a repeat has fallen due; at most one a
  // call. Repeats keep to their own schedule however late the call comes,
  // and a backlog of missed repeats is dropped rather than sent in a burst.
  std::optional<std::uint8_t> Due(std::uint64_t now) {
    if (!key_ || now < next_) return std::nullopt;
    next_ += kPeriodNs;
    if (next_ <= now) next_ = now + kPeriodNs;
    return key_;
  }

 private:
  std::optional<std::uint8_t> key_;
  std::uint64_t next_ = 0;
};

}  // namespace qv::sdl
