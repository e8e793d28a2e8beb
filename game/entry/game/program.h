// The program, as a host starts it: RunProgram(pc, &qv::QuelvarnostikMain).
#pragma once

namespace qv {

// The whole program, from the file check to the return to text mode. Runs
// on the current PC and never returns normally: it ends through EndProgram.
void QuelvarnostikMain();

}  // namespace qv
