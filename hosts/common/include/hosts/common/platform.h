// What the hosts need of the operating system beyond standard C++, one file
// per platform (platform_posix.cpp, platform_windows.cpp).
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

// The user's pictures folder, where screenshots go, when it is set and
// exists: XDG_PICTURES_DIR on POSIX desktops, the Pictures known folder on
// Windows.
std::optional<std::filesystem::path> PicturesFolder();

// Standard output and standard error without any translation of line ends:
// Windows' C runtime would otherwise write "\n" as CR LF, and what the runner
// prints must be the same bytes on every system.
void BinaryStandardStreams();

enum class NewFile { Written, Exists, Failed };
// Creates the file `path` (UTF-8) holding `bytes`, only if there is none
// there yet: never in place of another, even one made a moment before.
// On failure `error` says why (and nothing is left behind).
NewFile WriteNewFile(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace qv::platform
