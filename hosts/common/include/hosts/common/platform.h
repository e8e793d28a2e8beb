// What the hosts need of the operating system beyond standard C++, one file
// per platform (platform_posix.cpp, platform_windows.cpp).
#pragma once

#include <ctime>

namespace qv::platform {

// From now on an interrupt (Ctrl+C), a termination request, or the
// terminal closing does not kill the program: it is remembered, and
// StopSignal() tells which it was, so that the host can end the run cleanly.
// Hosts call it first thing in main.
void InstallStopHandlers();

// The signal that asked the program to stop (its number, as the exit status
// 128 + n reports it), or 0 when none has.
int StopSignal();

// Local calendar time of `t`.
std::tm LocalTime(std::time_t t);

}  // namespace qv::platform
