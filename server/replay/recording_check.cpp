#include "recording_check.h"

#include <algorithm>
#include <vector>

#include "hosts/common/scripts/replay_rules.h"
#include "hosts/common/scripts/script.h"
#include "hosts/common/scripts/script_loader.h"

namespace qv::scores {
namespace {

Refusal LineRefusal(std::uint64_t line, const std::string& why) { return {422, "line " + std::to_string(line) + ": " + why}; }

// The first line whose action is `type`, or 0. The game records each key as
// it is pressed and released; a `type` line is a script's, and it costs
// memory in proportion to its length, so it is refused before it is read.
std::uint64_t FirstTypeLine(std::string_view text) {
  std::uint64_t line = 0;
  for (std::size_t at = 0; at < text.size();) {
    ++line;
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string_view l = text.substr(at, end - at);
    at = end + 1;
    const auto time = l.find_first_not_of(" \t");
    if (time == std::string_view::npos || l[time] == '#') continue;
    const auto gap = l.find_first_of(" \t", time);
    if (gap == std::string_view::npos) continue;
    const auto action = l.find_first_not_of(" \t", gap);
    if (action == std::string_view::npos) continue;
    std::string_view word = l.substr(action);
    word = word.substr(0, word.find_first_of(" \t\r"));
    if (word == "type") return line;
  }
  return 0;
}

}  // namespace

std::optional<Refusal> CheckRecording(std::string_view recording, std::uint64_t untilMs) {
  if (recording.size() > kLargestRecording)
    return Refusal{413, "a recording is at most " + std::to_string(kLargestRecording / 1024) + " KiB"};
  if (recording.empty()) return Refusal{400, "the recording is empty"};
  // The program writes recordings in plain ASCII; anything else is not one
  // (and keeping to it lets any database store them as text).
  std::uint64_t line = 1;
  for (const char ch : recording) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n') {
      ++line;
    } else if ((c < 0x20 && c != '\t' && c != '\r') || c >= 0x7F) {
      return LineRefusal(line, "a byte that is not text (this is not a recording)");
    }
  }
  if (!IsRecording(recording))
    return LineRefusal(1, "a recording opens with '" + RecordingHeader() + "' (this is not a recording saved by the game)");
  if (const auto line = FirstTypeLine(recording)) return LineRefusal(line, "a 'type' line, which the game never records");
  // The loader every host uses: the same refusals, in the same words, as the
  // runner and the window give for this file.
  LoadedScript loaded;
  LoadError error;
  ScriptRules rules;
  rules.dumps = false;  // a replay writes no files
  if (!LoadScriptText(recording, "recording", rules, loaded, error))
    return error.line ? LineRefusal(error.line, error.why) : Refusal{422, error.why};
  if (!loaded.replay) return LineRefusal(1, "this is a script, not a recording saved by the game");
  if (!loaded.events.empty() && loaded.events.back().atMs >= untilMs)
    return Refusal{422, "the recording runs past " + std::to_string(untilMs / 60000) + " minutes of play (its last line is at " +
                            std::to_string(loaded.events.back().atMs) + " ms), the longest replay verified here"};
  return std::nullopt;
}

}  // namespace qv::scores
