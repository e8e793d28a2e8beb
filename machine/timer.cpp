#include "timer.h"

#include "bios_data.h"

namespace qv {

std::uint64_t Timer::TickTime(std::uint64_t n) {
  // Rounded up, so that a tick is never seen before its exact time.
  const unsigned __int128 num = static_cast<unsigned __int128>(n) * kPitDivisor * 1'000'000'000u;
  return static_cast<std::uint64_t>((num + kPitHz - 1) / kPitHz);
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
