// What the hosts need of the operating system beyond standard C++, one file
// per platform (platform_posix.cpp, platform_windows.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>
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

// Sleeps until the monotonic clock (std::chrono::steady_clock, in ns since
// its epoch) reads `deadlineNs`, and ends at once when a stop signal comes,
// whichever thread it reaches (then StopSignal() is set). It may return
// early otherwise too: callers look at the clock again.
void SleepUntil(std::int64_t deadlineNs);

// A file descriptor that becomes readable once a stop signal has come, for a
// host that waits on descriptors of its own (the window's X connection): it
// polls this one with them. -1 before InstallStopHandlers, and on Windows.
int StopSignalDescriptor();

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

// The path of a file named in UTF-8 (a command line, a script): on Windows
// its wide name, so that every file is opened by its real name.
std::filesystem::path PathFromUtf8(const std::string& name);

// The command line's arguments in UTF-8, argv[0] first: on Windows read
// again from the wide command line (a plain main gets them in the ANSI code
// page), elsewhere argv as it is.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Creates `path` anew (never opening a file that is there: `exists` is then
// set) and opens it for writing bytes as they are. On failure returns null
// and `reason` gives the system's reason.
std::FILE* CreateNewFile(const std::filesystem::path& path, bool& exists, std::string& reason);

enum class Placed { Done, Exists, Failed };
// Renames the file `from` to `to` in one step: in place of a file there
// when `replace`, otherwise only while `to` is free (Exists when it is not).
Placed PlaceFile(const std::filesystem::path& from, const std::filesystem::path& to, bool replace, std::string& reason);

// Removes the file `path`, if it can.
void RemoveFile(const std::filesystem::path& path);

enum class NewFile { Written, Exists, Failed };
// Creates the file `path` (UTF-8) holding `bytes`, only if there is none
// there yet: never in place of another, even one made a moment before.
// Written whole or not at all (atomic_file.h); on failure `error` says why.
NewFile WriteNewFile(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace qv::platform
