#include "timer.h"

#include "machine/bios_data.h"

namespace qv {

std::uint64_t Timer::TickTime(std::uint64_t n) {
  // n x 65,536 / 1,193,182 s in ns, rounded up so that a tick is never seen
  // before its exact time. Both sides of the fraction are halved, and the
  // division is done in two steps so that no product passes 64 bits for any
  // tick count the emulated clock can reach.
  constexpr std::uint64_t kNumerator = kPitDivisor / 2;  // 32,768
  constexpr std::uint64_t kDenominator = kPitHz / 2;    // 596,591
  constexpr std::uint64_t kNsPerS = 1'000'000'000;
  const std::uint64_t a = n * kNumerator;
  const std::uint64_t whole = a / kDenominator;
  const std::uint64_t rest = a % kDenominator;
  return whole * kNsPerS + (rest * kNsPerS + kDenominator - 1) / kDenominator;
}

void Timer::Tick(Memory& memory) {
  ++ticksElapsed;
  const std::uint32_t at = bda::Linear(bda::kTickCount);
  std::uint32_t count = memory.Word(at) | (std::uint32_t{memory.Word(at + 2)} << 16);
  if (++count >= kTicksPerDay) {
    count = 0;
    memory.At(bda::Linear(bda::kTickRollover)) = 1;
  }
  memory.SetWord(at, static_cast<std::uint16_t>(count));
  memory.SetWord(at + 2, static_cast<std::uint16_t>(count >> 16));
}

}  // namespace qv
