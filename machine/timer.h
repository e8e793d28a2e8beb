// The programmable interval timer's channel 0 and the BIOS tick count it drives.
//
// The timer interrupt fires 1,193,182 / 65,536 times a second (one tick every
// 54.9254 ms) and adds one to the 32-bit count at 0040:006C; at midnight
// (0x1800B0 ticks) the count restarts at 0 and the rollover byte is set.
#pragma once

#include <cstdint>

#include "memory.h"

namespace qv {

inline constexpr std::uint64_t kPitHz = 1'193'182;
inline constexpr std::uint64_t kPitDivisor = 65'536;
inline constexpr std::uint32_t kTicksPerDay = 0x1800B0;

struct Timer {
  std::uint64_t ticksElapsed = 0;  // interrupts delivered since power-on

  // Emulated time, in ns, of tick number n (n >= 1).
  static std::uint64_t TickTime(std::uint64_t n);
  std::uint64_t NextTickTime() const { return TickTime(ticksElapsed + 1); }

  // Runs the timer interrupt once: one more tick in the BIOS data area.
  void Tick(Memory& memory);
};

}  // namespace qv
