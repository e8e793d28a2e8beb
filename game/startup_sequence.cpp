#include "game/startup_sequence.h"

#include "machine/services.h"

namespace qv {

void RunStartUpSequence(ProgramObjects&) {
  EndProgram();
}

}  // namespace qv
