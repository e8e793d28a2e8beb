#pragma once

#include "game/program_objects.h"

namespace qv {

// From the confirmed character-set path to the end of the program: pacing
// calibration, loading, graphics mode, grey ramp, title, circle calibration,
// play, and the way back to text mode. Ends the program.
[[noreturn]] void RunStartUpSequence(ProgramObjects& objects);

}  // namespace qv
