// What each access to the emulated PC costs in emulated time.
//
// The figures are those of a PC of the early 1990s running a compiled program:
// the game's busy-wait calibration and its frame pacing measure nothing but
// these costs, so changing one changes how many loop passes fit in a tick
// (never how long a wait lasts), and so how a recording's keys play: bump
// the replay rules (hosts/common/scripts/include/hosts/common/scripts/replay_rules.h) with it.
#pragma once

#include <cstdint>

namespace qv::cost {

// All costs are in emulated nanoseconds.
inline constexpr std::uint64_t kMemoryByte = 1'000;    // an ordinary RAM byte read or written
inline constexpr std::uint64_t kDisplayByte = 2'000;   // a byte of display memory (ISA VGA card)
inline constexpr std::uint64_t kPortAccess = 1'000;    // one 8-bit I/O cycle

inline constexpr std::uint64_t kVideoModeSet = 20'000'000;  // BIOS INT 10h, AH=0
inline constexpr std::uint64_t kConsoleChar = 30'000;       // one character through the BIOS teletype
inline constexpr std::uint64_t kConsoleControl = 10'000;    // clear, locate, colours, new line
inline constexpr std::uint64_t kKeyboardPoll = 10'000;      // one look at the BIOS keyboard buffer

inline constexpr std::uint64_t kFindFile = 5'000'000;   // DOS find-first, directory read from disk
inline constexpr std::uint64_t kOpenFile = 5'000'000;
inline constexpr std::uint64_t kCloseFile = 1'000'000;
inline constexpr std::uint64_t kFileLength = 100'000;
inline constexpr std::uint64_t kReadWord = 20'000;      // two bytes through the DOS buffer
inline constexpr std::uint64_t kNextRandom = 10'000;

}  // namespace qv::cost
