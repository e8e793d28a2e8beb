// The frame pause: a busy-wait calibrated once against the BIOS timer tick.
//
// The first call counts how many passes of the loop fit in one tick; every
// later call runs (LoopsPerTick x Delay) div 54 passes, so WaitPace(Delay)
// lasts Delay/54 of a tick, about Delay x 1.0171 ms.
#pragma once

#include <cstdint>

namespace qv {

// Program-wide pacing state; all zero when the program starts.
inline std::int32_t LoopsPerTick = 0;  // passes in one tick; 0 until measured
inline std::int32_t PaceCounter = 0;   // a wait's running count, from -N up to 0
inline std::int16_t TickMark = 0;      // tick value the loop compares with; 256 after calibration
inline std::int16_t TickStart = 0;     // tick value when calibration started

// Clears the pacing state, as at program start.
void ResetPacing();

void WaitPace(const std::int16_t& Delay);

}  // namespace qv
