// Replay scripts: one timed event a line, "MS ACTION [ARG]".
//
//   MS       emulated milliseconds since the program started, never decreasing
//   press KEY / release KEY   a key goes down / up
//   type TEXT                 each character of the rest of the line pressed and released,
//                             one a millisecond from MS on (later lines wait for the last)
//   dump FILE                 what the display shows, in the form FILE's ending picks
//   quit                      ends the program, as closing the window would
//
// KEY: up down left right y n enter escape backspace space, a single letter
// or digit, or break (Ctrl+Break). Blank lines and lines starting with # are
// skipped.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace qv {

struct ScriptEvent {
  enum class Kind { Press, Release, CtrlBreak, Dump, Quit };
  std::uint64_t atMs = 0;
  Kind kind = Kind::Quit;
  std::uint8_t make = 0;  // Press, Release
  std::string file;       // Dump
  int line = 0;           // where it came from, for messages
};

struct ScriptError {
  int line = 0;
  std::string message;
};

// Parses a whole script; on a malformed line returns false with the line and why.
bool ParseScript(std::istream& in, std::vector<ScriptEvent>& events, ScriptError& error);

}  // namespace qv
