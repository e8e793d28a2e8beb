// Replay scripts: one timed event a line, "MS ACTION [ARG]".
//
//   MS       emulated milliseconds since the program started, never decreasing
//   press KEY / release KEY   a key goes down / up
//   type TEXT                 each character of the rest of the line pressed and released,
//                             one a millisecond from MS on (later lines wait for the last)
//   dump FILE                 what the display shows, in the form FILE's ending picks
//   quit                      ends the program, as closing the window would
//
// KEY names a key of the PC keyboard (KeyByName below), in any case, or is
// `break` (Ctrl+Break). Blank lines and lines starting with # are skipped.
// Every line ends with a line break: a last line without one is taken for a
// file cut short.
//
// A recording, the script the window saves (ScriptRecorder), opens with the
// line "# QUELVARNOSTIK replay, version V" and ends with a `quit` line at the
// moment it was saved; one without that last line was cut short.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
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

// What a reader accepts beyond the script form itself.
struct ScriptRules {
  // When set, a recording made by another version of the program is refused
  // (its games would not play the same).
  std::string programVersion;
  // Whether `dump` lines are accepted (the window writes no dumps).
  bool dumps = true;
};

// Parses a whole script; on a malformed line returns false with the line and
// why. Lines are numbered from `firstLine` (a script that continues another).
bool ParseScript(std::istream& in, std::vector<ScriptEvent>& events, ScriptError& error, std::uint64_t firstLine = 1,
                 const ScriptRules& rules = {});

// The scan-code set 1 make code of the key named `name` (any case): the
// letters and digits by themselves, and escape minus equals backspace tab
// leftbracket rightbracket enter ctrl semicolon apostrophe grave leftshift
// backslash comma period slash rightshift multiply alt space capslock
// f1..f12 numlock scrolllock home up pageup keypadminus left keypad5 right
// keypadplus end down pagedown insert delete isobackslash. The grey keys
// and their keypad twins share a code, and one name.
std::optional<std::uint8_t> KeyByName(std::string_view name);
// The name KeyByName takes for `make`, or "" for a code no key sends.
std::string KeyName(std::uint8_t make);

class ScriptRecorder;

// Plays a script into a machine as emulated time reaches each event: keys
// and breaks go to the machine, dumps are written (a problem is reported on
// standard error after `who`), and quit asks the machine to stop.
class ScriptPlayer {
 public:
  ScriptPlayer(std::vector<ScriptEvent> events, std::string who);

  // Applies every event due at pc.Now(); call it from Host::Sync. Keys and
  // breaks also go to `recorder` when there is one.
  void Play(Machine& pc, ScriptRecorder* recorder = nullptr);

  // The emulated time of the next event still to play, or UINT64_MAX: a host
  // whose PC waits for input has nothing for it before then.
  std::uint64_t NextEventNs() const { return next_ < events_.size() ? events_[next_].atMs * 1'000'000 : UINT64_MAX; }

  // Writes a dump of what pc shows now; false (and a message on standard
  // error) when the dump could not be made or written.
  bool Dump(const Machine& pc, const std::string& path);

  // True once a dump has failed.
  bool dumpFailed() const { return dumpFailed_; }
  // The paths of the dumps written, in order.
  const std::vector<std::string>& dumpsWritten() const { return dumpsWritten_; }

 private:
  std::vector<ScriptEvent> events_;
  std::size_t next_ = 0;
  std::string who_;
  bool dumpFailed_ = false;
  std::vector<std::string> dumpsWritten_;
};

// Keeps every key event and break a host delivers, with its emulated time,
// and writes them as a recording.
class ScriptRecorder {
 public:
  void Key(std::uint64_t nowNs, std::uint8_t make, bool pressed);
  void Break(std::uint64_t nowNs);

  // The recording up to emulated time `nowNs`: the header lines (the
  // program's version and the high score so far), every event, and a last
  // line that quits at `nowNs`.
  std::string Text(std::string_view programVersion, int highScore, std::uint64_t nowNs) const;

 private:
  struct Event {
    std::uint64_t atMs;
    std::uint8_t make;  // 0 for a break
    bool pressed;
  };
  std::vector<Event> events_;
};

}  // namespace qv
