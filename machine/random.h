// The program's random-number source: a 32-bit linear congruential
// generator, started at 0xFFFFFFFF and never reseeded, so every run sees the
// same sequence.
#pragma once

#include <cstdint>

namespace qv {

struct RandomSource {
  std::uint32_t state = 0xFFFFFFFFu;

  // A real r with 0 <= r < 1: s = s x 134,775,813 + 1 (mod 2^32), r = (s div 2) / 2^31.
  double Next() {
    state = state * 134'775'813u + 1u;
    return static_cast<double>(state >> 1) / 2147483648.0;
  }
};

}  // namespace qv
