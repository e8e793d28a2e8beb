// Dumps of what the display shows, in the form the file name's ending picks:
//   .pgm  the 320 x 200 screen as palette indices (binary PGM), 256-colour mode only;
//   .png  the picture a person would see, in any mode, at the mode's own resolution;
//   .txt  the 80 x 25 text screen, 25 lines of 80 characters, text mode only.
#pragma once

#include <string>

namespace qv {

class Machine;

enum class DumpResult { Written, NotInThisMode, WriteFailed, UnknownForm };

DumpResult WriteDump(const Machine& pc, const std::string& path, std::string& message);

// True when the path ends in a form WriteDump knows.
bool IsDumpPath(const std::string& path);

}  // namespace qv
