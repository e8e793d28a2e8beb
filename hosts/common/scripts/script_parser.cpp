#include "hosts/common/scripts/script.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "hosts/common/pictures/dump.h"
#include "hosts/common/scripts/replay_rules.h"
#include "machine/port.h"
#include "machine/scan_codes.h"

namespace qv {
namespace {

// The latest time whose nanoseconds still fit the emulated clock.
constexpr std::uint64_t kLatestMs = UINT64_MAX / 1'000'000;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Key names are case-insensitive.
std::string Lower(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

struct NamedKey {
  const char* name;
  std::uint8_t make;
};
// Every key of the PC keyboard but the letters and digits, which go by
// themselves (KeystrokeForChar).
constexpr NamedKey kNamedKeys[] = {
    {"escape", 0x01},       {"minus", 0x0C},       {"equals", 0x0D},      {"backspace", 0x0E},
    {"tab", 0x0F},          {"leftbracket", 0x1A}, {"rightbracket", 0x1B}, {"enter", 0x1C},
    {"ctrl", 0x1D},         {"semicolon", 0x27},   {"apostrophe", 0x28},  {"grave", 0x29},
    {"leftshift", 0x2A},    {"backslash", 0x2B},   {"comma", 0x33},       {"period", 0x34},
    {"slash", 0x35},        {"rightshift", 0x36},  {"multiply", 0x37},    {"alt", 0x38},
    {"space", 0x39},        {"capslock", 0x3A},    {"f1", 0x3B},          {"f2", 0x3C},
    {"f3", 0x3D},           {"f4", 0x3E},          {"f5", 0x3F},          {"f6", 0x40},
    {"f7", 0x41},           {"f8", 0x42},          {"f9", 0x43},          {"f10", 0x44},
    {"numlock", 0x45},      {"scrolllock", 0x46},  {"home", 0x47},        {"up", 0x48},
    {"pageup", 0x49},       {"keypadminus", 0x4A}, {"left", 0x4B},        {"keypad5", 0x4C},
    {"right", 0x4D},        {"keypadplus", 0x4E},  {"end", 0x4F},         {"down", 0x50},
    {"pagedown", 0x51},     {"insert", 0x52},      {"delete", 0x53},      {"isobackslash", 0x56},
    {"f11", 0x57},          {"f12", 0x58},
};

// `text` as a message shows it: control characters escaped (\r, \t, \x00 ...),
// so that a NUL cannot cut the message short nor a CR hide what came before
// it; with `asciiOnly`, bytes past ASCII too (a lone byte of a longer
// character is not text).
std::string Shown(std::string_view text, bool asciiOnly = false) {
  std::string shown;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c < 0x20 || c == 0x7F || (asciiOnly && c >= 0x80)) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    } else {
      shown += ch;
    }
  }
  return shown;
}

// A word of the script quoted in a message: as Shown puts it, ASCII only,
// and cut short when long, so that a binary file read by mistake gives a
// readable message.
std::string Word(std::string_view word) {
  constexpr std::size_t kLongest = 40;
  return "'" + Shown(word.substr(0, kLongest), true) + (word.size() > kLongest ? "...'" : "'");
}

}  // namespace

std::optional<std::uint8_t> KeyByName(std::string_view name) {
  const std::string lower = Lower(name);
  for (const auto& n : kNamedKeys)
    if (lower == n.name) return n.make;
  if (lower.size() == 1 && std::isalnum(static_cast<unsigned char>(lower[0]))) {
    if (auto k = KeystrokeForChar(lower[0])) return k->make;
  }
  return std::nullopt;
}

std::string KeyName(std::uint8_t make) {
  for (const auto& n : kNamedKeys)
    if (make == n.make) return n.name;
  for (const char* c = "abcdefghijklmnopqrstuvwxyz0123456789"; *c; ++c)
    if (KeystrokeForChar(*c)->make == make) return std::string(1, *c);
  return "";
}

bool IsRecording(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::string why;
  return CheckRecordingHeader(text.substr(0, text.find('\n')), why) != RecordingHeaderCheck::NotARecording;
}

bool ParseScript(std::string_view script, std::vector<ScriptEvent>& events, ScriptError& error, const ScriptRules& rules,
                 std::uint64_t firstLine) {
  // Windows editors open a UTF-8 file with a byte-order mark; it is no part of the script.
  if (script.starts_with(kByteOrderMark)) script.remove_prefix(kByteOrderMark.size());
  std::uint64_t lineNo = firstLine - 1;
  std::uint64_t lastMs = 0;
  bool recording = false;  // the file opens with a recording's header
  std::uint64_t lastEventLine = 0;
  bool endsWithQuit = false;
  const auto fail = [&](std::string why) {
    error = {lineNo, std::move(why)};
    return false;
  };
  std::size_t at = 0;
  while (at < script.size()) {
    ++lineNo;
    const std::size_t lineEnd = script.find('\n', at);
    const bool cutShort = lineEnd == std::string_view::npos;  // the line runs to the end of the file without a line break
    std::string_view text = script.substr(at, cutShort ? std::string_view::npos : lineEnd - at);
    at = cutShort ? script.size() : lineEnd + 1;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    // Checked before anything is made of the line: a `type` line costs
    // memory in proportion to its length.
    if (text.size() > kLongestScriptLine)
      return fail("the line is " + std::to_string(text.size()) + " bytes long; a line holds at most " +
                  std::to_string(kLongestScriptLine));
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    if (text[first] == '#') {
      if (lineNo == firstLine) {
        std::string why;
        switch (CheckRecordingHeader(text, why)) {
          case RecordingHeaderCheck::NotARecording: break;
          case RecordingHeaderCheck::Playable: recording = true; break;
          case RecordingHeaderCheck::OtherRules: return fail(why);
        }
      }
      continue;
    }
    lastEventLine = lineNo;
    std::size_t pos = first;
    const auto word = [&]() {
      while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
      const std::size_t start = pos;
      while (pos < text.size() && text[pos] != ' ' && text[pos] != '\t') ++pos;
      return std::string(text.substr(start, pos - start));
    };
    const std::string msText = word();
    std::uint64_t ms = 0;
    const auto [end, ec] = std::from_chars(msText.data(), msText.data() + msText.size(), ms);
    if (ec != std::errc() || end != msText.data() + msText.size())
      return fail(Word(msText) + " is not a time in milliseconds");
    if (ms > kLatestMs) return fail("time " + msText + " is later than the emulated clock can count");
    if (ms < lastMs) return fail("time " + msText + " is earlier than the line before");
    if (cutShort) return fail("the file ends inside this line, without a line break: it looks cut short");
    lastMs = ms;
    const std::string action = word();
    ScriptEvent ev;
    ev.atMs = ms;
    endsWithQuit = action == "quit";
    if (action == "press" || action == "release") {
      const std::string key = word();
      if (!word().empty()) return fail("'" + action + "' takes one key");
      if (Lower(key) == "break") {
        if (action != "press") return fail("'break' can only be pressed");
        ev.kind = ScriptEvent::Kind::CtrlBreak;
      } else {
        const auto make = KeyByName(key);
        if (!make) return fail(key.empty() ? "'" + action + "' needs a key" : "unknown key " + Word(key));
        ev.kind = action == "press" ? ScriptEvent::Kind::Press : ScriptEvent::Kind::Release;
        ev.make = *make;
      }
      events.push_back(ev);
    } else if (action == "type") {
      // The rest of the line after one separating blank, blanks kept.
      const std::string_view rest = pos < text.size() ? text.substr(pos + 1) : std::string_view();
      if (rest.empty()) return fail("'type' needs text");
      // One character a millisecond: the BIOS type-ahead buffer holds only
      // 15 keys, and a whole line at once would overrun it.
      std::uint64_t typedAt = ms;
      for (char c : rest) {
        const auto k = KeystrokeForChar(c);
        if (!k) return fail("cannot type the character '" + Shown(std::string_view(&c, 1), true) + "'");
        if (k->shift) events.push_back({typedAt, ScriptEvent::Kind::Press, scan::kLeftShift, {}});
        events.push_back({typedAt, ScriptEvent::Kind::Press, k->make, {}});
        events.push_back({typedAt, ScriptEvent::Kind::Release, k->make, {}});
        if (k->shift) events.push_back({typedAt, ScriptEvent::Kind::Release, scan::kLeftShift, {}});
        ++typedAt;
      }
    } else if (action == "dump") {
      if (recording || !rules.dumps)
        return fail("'dump' writes a file, and a replay never writes files: dumps are for scripts of your own, "
                    "played by quelvarnostik-replay, without a recording's header");
      const std::string file = word();
      if (file.empty()) return fail("'dump' needs a file name");
      if (!word().empty()) return fail("'dump' takes one file name");
      if (!IsDumpPath(file)) return fail("'" + Shown(file) + "' does not end in .pgm, .png or .txt");
      ev.kind = ScriptEvent::Kind::Dump;
      ev.file = file;
      events.push_back(ev);
    } else if (action == "quit") {
      if (!word().empty()) return fail("'quit' takes nothing");
      ev.kind = ScriptEvent::Kind::Quit;
      events.push_back(ev);
    } else {
      return fail(action.empty() ? "an action is missing" : "unknown action " + Word(action));
    }
    if (events.size() > kMostScriptEvents)
      return fail("the script holds more than " + std::to_string(kMostScriptEvents) + " events (a typed character is 2 to 4)");
  }
  if (recording && !endsWithQuit) {
    lineNo = lastEventLine ? lastEventLine : lineNo;
    return fail("the recording ends without its closing 'quit' line: it looks cut short");
  }
  return true;
}

}  // namespace qv
