#include "recording_check.h"

#include <vector>

#include "hosts/common/scripts/replay_rules.h"
#include "hosts/common/scripts/script.h"
#include "hosts/common/scripts/script_loader.h"

namespace qv::scores {
namespace {

Refusal LineRefusal(std::uint64_t line, const std::string& why) { return {422, "line " + std::to_string(line) + ": " + why}; }

// The code points of `text` when it is valid UTF-8 (no overlong forms, no
// surrogates), or nothing.
std::optional<std::vector<char32_t>> DecodeUtf8(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t cp = 0;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, cp = c & 0x07;
    } else {
      return std::nullopt;
    }
    if (i + static_cast<std::size_t>(extra) >= text.size() && extra > 0) return std::nullopt;  // cut short
    for (int k = 1; k <= extra; ++k) {
      const auto d = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((d & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (d & 0x3F);
    }
    static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    out.push_back(cp);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

bool Printable(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return false;        // control characters
  if (cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF) return false;   // line breaks, byte-order mark
  if (cp >= 0x200B && cp <= 0x200F) return false;                   // zero-width and direction marks
  if (cp >= 0x202A && cp <= 0x202E) return false;                   // embedded direction changes
  if (cp >= 0x2066 && cp <= 0x2069) return false;                   // direction isolates
  if ((cp & 0xFFFE) == 0xFFFE || (cp >= 0xE000 && cp <= 0xF8FF)) return false;  // non-characters, private use
  return true;
}

}  // namespace

std::optional<Refusal> CheckRecording(std::string_view recording) {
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
  // The loader every host uses: the same refusals, in the same words, as the
  // runner and the window give for this file.
  LoadedScript loaded;
  LoadError error;
  ScriptRules rules;
  rules.dumps = false;  // a replay writes no files
  if (!LoadScriptText(recording, "recording", rules, loaded, error))
    return error.line ? LineRefusal(error.line, error.why) : Refusal{422, error.why};
  if (!loaded.replay) return LineRefusal(1, "this is a script, not a recording saved by the game");
  return std::nullopt;
}

std::optional<Refusal> CheckName(std::string_view name) {
  const auto points = DecodeUtf8(name);
  if (!points) return Refusal{400, "the name is not valid UTF-8"};
  if (points->empty()) return Refusal{400, "a name is needed (1 to 24 characters)"};
  if (points->size() > 24) return Refusal{400, "the name is longer than 24 characters"};
  bool visible = false;
  for (char32_t cp : *points) {
    if (!Printable(cp)) return Refusal{400, "the name holds a character that is not printable"};
    if (cp != ' ' && cp != 0xA0 && cp != 0x3000) visible = true;
  }
  if (!visible) return Refusal{400, "the name is only blanks"};
  return std::nullopt;
}

}  // namespace qv::scores
