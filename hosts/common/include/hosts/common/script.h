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
// or digit, or break (Ctrl+Break), in any case. Blank lines and lines
// starting with # are skipped.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace qv {

class Machine;

struct ScriptEvent {
  enum class Kind { Press, Release, CtrlBreak, Dump, Quit };
  std::uint64_t atMs = 0;
  Kind kind = Kind::Quit;
  std::uint8_t make = 0;  // Press, Release
  std::string file;       // Dump
};

struct ScriptError {
  std::uint64_t line = 0;  // counted in 64 bits: a script may be longer than 2^31 lines
  std::string message;     // control characters in the quoted text are escaped
};

// Parses a whole script; on a malformed line returns false with the line and
// why. Lines are numbered from `firstLine` (a script that continues another).
bool ParseScript(std::istream& in, std::vector<ScriptEvent>& events, ScriptError& error, std::uint64_t firstLine = 1);

// Plays a script into a machine as emulated time reaches each event: keys
// and breaks go to the machine, dumps are written (a problem is reported on
// standard error after `who`), and quit asks the machine to stop.
class ScriptPlayer {
 public:
  ScriptPlayer(std::vector<ScriptEvent> events, std::string who);

  // Applies every event due at pc.Now(); call it from Host::Sync.
  void Play(Machine& pc);

  // Writes a dump of what pc shows now; false (and a message on standard
  // error) when the dump could not be made or written.
  bool Dump(const Machine& pc, const std::string& path);

  // True once a dump has failed.
  bool dumpFailed() const { return dumpFailed_; }

 private:
  std::vector<ScriptEvent> events_;
  std::size_t next_ = 0;
  std::string who_;
  bool dumpFailed_ = false;
};

}  // namespace qv
