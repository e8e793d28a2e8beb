// The one way every host reads a script or a recording, so that the runner,
// the window and the page take and refuse the same files for the same
// reasons, in the same words.
//
// What is read may be a script file, a recording file, a file holding a
// replay link (replay_link.h), or, on a command line, the link itself. A
// recording or a link is a replay: it is played by the replay rules it says
// it was made under (replay_rules.h), and it never writes a file (no `dump`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/common/scripts/script.h"

namespace qv {

// The most a script file may hold: far more than a long game's recording
// (about a hundred kilobytes an hour).
inline constexpr std::size_t kLargestScriptFile = std::size_t{16} << 20;

struct LoadedScript {
  std::vector<ScriptEvent> events;
  bool replay = false;  // a recording or a link, not a script of the user's own
};

struct LoadError {
  std::uint64_t line = 0;  // the line that is wrong, or 0 when the whole file is
  std::string why;         // the reason alone
  std::string message;     // where and why: "FILE:LINE: why" or "FILE: why"
};

// Loads `text`, a script or recording, or a link to one. `source` names it in
// messages (a file name, say; nothing for a link given by itself). `rules.dumps` says whether the user's own
// scripts may write dumps; a replay never may.
bool LoadScriptText(std::string_view text, std::string_view source, const ScriptRules& rules, LoadedScript& loaded,
                    LoadError& error);

// Loads the file at `path`, or, when `path` names no file and is a replay
// link (a URL holding `#replay=`), the link.
bool LoadScriptFile(const std::string& path, const ScriptRules& rules, LoadedScript& loaded, LoadError& error);

// Whether `text` is a replay link rather than a script: one line (blanks
// around it aside) holding `#replay=`.
bool IsReplayLink(std::string_view text);

}  // namespace qv
