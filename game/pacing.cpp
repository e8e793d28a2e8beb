#include "game/pacing.h"

#include <limits>
#include <string>

#include "game/machine_addresses.h"
#include "machine/services.h"

namespace qv {
namespace {

// Adds 1 with the wrap-around of a 32-bit register.
std::int32_t Increment(std::int32_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) + 1u); }

void Calibrate() {
  TickStart = PeekByte(TickCounter);
  do {
    TickMark = PeekByte(TickCounter);
  } while (TickMark == TickStart);
  // Each pass: add 1, compare with 0, read the tick byte, compare, branch.
  for (;;) {
    LoopsPerTick = Increment(LoopsPerTick);
    if (LoopsPerTick == 0) break;
    if (PeekByte(TickCounter) != TickMark) break;
  }
  TickMark = 256;
}

}  // namespace

void ResetPacing() {
  LoopsPerTick = 0;
  PaceCounter = 0;
  TickMark = 0;
  TickStart = 0;
}

void WaitPace(const std::int16_t& Delay) {
  if (LoopsPerTick == 0) {
    Calibrate();
    return;
  }
  if (Delay == 0) return;
  const std::int64_t product = std::int64_t{LoopsPerTick} * Delay;
  if (product > std::numeric_limits<std::int32_t>::max() || product < std::numeric_limits<std::int32_t>::min())
    FatalError(6, kPlaceWaitPace, "pause of " + std::to_string(Delay) + " overflows at " + std::to_string(LoopsPerTick) + " passes per tick");
  const std::int32_t passes = static_cast<std::int32_t>(product) / 54;
  // A pause that comes to no passes (or a negative one) waits not at all,
  // rather than counting up through the whole 32-bit range.
  if (passes <= 0) return;
  // The same work per pass as the calibration loop; TickMark is 256, which
  // the tick byte never equals, so only the counter ends the loop.
  PaceCounter = -passes;
  for (;;) {
    PaceCounter = Increment(PaceCounter);
    if (PaceCounter == 0) break;
    if (PeekByte(TickCounter) == TickMark) break;
  }
}

}  // namespace qv
