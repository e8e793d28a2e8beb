// Scripts: one timed event a line, "MS ACTION [ARG]".
//
//   MS       emulated milliseconds since the program started, never decreasing
//   press KEY / release KEY   a key goes down / up
//   type TEXT                 each character of the rest of the line pressed and released,
//                             one a millisecond from MS on (later lines wait for the last)
//   dump FILE                 what the display shows, in the form FILE's ending picks
//   quit                      ends the program, as closing the window would
//
// KEY names a key of the PC keyboard (KeyByName below), in any case, or is
// `break` (Ctrl+Break). Blank lines and lines starting with # are skipped, and
// so is a UTF-8 byte-order mark at the start. Every line ends with a line
// break: a last line without one is taken for a file cut short.
//
// A recording (script_recorder.h) is a script that opens with the line
// RecordingHeader() gives (replay_rules.h) and ends with a `quit` line at the
// moment it was saved; one without that last line was cut short. A
// recording holds no `dump` lines: a replay never writes files.
//
// Reading a script costs memory in proportion to its events, so a line may
// hold at most kLongestScriptLine bytes and a script at most
// kMostScriptEvents events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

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

inline constexpr std::size_t kLongestScriptLine = 4096;         // bytes, the line break not counted
inline constexpr std::size_t kMostScriptEvents = std::size_t{1} << 20;  // a typed character counts 2 to 4

// What a reader accepts beyond the script form itself.
struct ScriptRules {
  // Whether `dump` lines are accepted: in the user's own scripts for the
  // runner, never in a recording nor in anything a replay plays.
  bool dumps = true;
};

// Parses a whole script (the bytes of a file); on a malformed line returns
// false with the line and why. A recording made under other replay rules is
// refused. Lines are numbered from `firstLine`.
bool ParseScript(std::string_view text, std::vector<ScriptEvent>& events, ScriptError& error, const ScriptRules& rules = {},
                 std::uint64_t firstLine = 1);

// Whether the text opens with a recording's header (under any rules).
bool IsRecording(std::string_view text);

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

}  // namespace qv
