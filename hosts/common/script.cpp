/*
 * Reads a script of timed key presses, typed text, dumps and a quit, and plays it into the
 * emulated machine. ParseScript turns each line into one or more events, stopping at the first bad
 * line with its number and a reason. ScriptPlayer keeps the list and a position in it. Each call
 * of Play carries out the events that are due by the machine's own clock, so the timing follows
 * emulated time, not real time.
 */
#include "hosts/common/script.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string_view>

#include "hosts/common/dump.h"
#include "machine/port.h"
#include "machine/scan_codes.h"

namespace qv {
namespace {

// The latest time whose nanoseconds still fit the emulated clock.
constexpr std::uint64_t kLatestMs = UINT64_MAX / 1'000'000;

// Key names are case-insensitive.
std::string Lower(std::string name) {
  // The cast matters: tolower is undefined for negative values, which bytes past ASCII are where
  // char is signed.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// Gives the make code for a key name, or nothing when the name is unknown. Case is folded first,
// so "A" and "a" are the same key and no shift is implied.
std::optional<std::uint8_t> KeyByName(const std::string& key) {
  const std::string name = Lower(key);
  struct Named {
    const char* name;
    std::uint8_t make;
  };
  static constexpr Named kNamed[] = {
      {"up", scan::kUp},       {"down", scan::kDown},     {"left", scan::kLeft},
      {"right", scan::kRight}, {"enter", scan::kEnter},   {"escape", scan::kEscape},
      {"backspace", scan::kBackspace}, {"space", scan::kSpace},
  };
  for (const auto& n : kNamed)
    if (name == n.name) return n.make;
  // Only letters and digits name themselves; a character such as ";" is refused here, though
  // 'type' may accept it.
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
    if (auto k = KeystrokeForChar(name[0])) return k->make;
  }
  return std::nullopt;
}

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
      // Room for a backslash, x, two digits and the NUL: byte 0x1B becomes \x1B.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    } else {
      shown += ch;
    }
  }
  return shown;
}

}  // namespace

// Appends to `events`; on failure those from earlier lines, and any from the start of a bad 'type'
// line, stay in it. `firstLine` is the number reported for the first line read.
bool ParseScript(std::istream& in, std::vector<ScriptEvent>& events, ScriptError& error, std::uint64_t firstLine) {
  std::string text;
  std::uint64_t lineNo = firstLine - 1;
  std::uint64_t lastMs = 0;
  const auto fail = [&](std::string why) {
    error = {lineNo, std::move(why)};
    return false;
  };
  while (std::getline(in, text)) {
    ++lineNo;
    // Scripts with CR LF line ends are accepted.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos || text[first] == '#') continue;
    std::size_t pos = first;
    // Takes the next blank-separated word and moves `pos` to the blank after it. At the end of the
    // line it returns an empty string, which the checks below use to detect missing or surplus
    // words.
    const auto word = [&]() {
      while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
      const std::size_t start = pos;
      while (pos < text.size() && text[pos] != ' ' && text[pos] != '\t') ++pos;
      return text.substr(start, pos - start);
    };
    const std::string msText = word();
    std::uint64_t ms = 0;
    const auto [end, ec] = std::from_chars(msText.data(), msText.data() + msText.size(), ms);
    // Covers a sign, trailing characters ("12x" stops at x) and a number too large for 64 bits.
    if (ec != std::errc() || end != msText.data() + msText.size())
      return fail("'" + Shown(msText) + "' is not a time in milliseconds");
    // The limit is 18446744073709 ms; beyond it, the multiplication to nanoseconds in Play would
    // wrap round.
    if (ms > kLatestMs) return fail("time " + msText + " is later than the emulated clock can count");
    // Equal times are allowed and keep the order of the lines. Play relies on the order, as it
    // looks only at the next event.
    if (ms < lastMs) return fail("time " + msText + " is earlier than the line before");
    lastMs = ms;
    const std::string action = word();
    ScriptEvent ev;
    ev.atMs = ms;
    if (action == "press" || action == "release") {
      const std::string key = word();
      if (!word().empty()) return fail("'" + action + "' takes one key");
      if (Lower(key) == "break") {
        if (action != "press") return fail("'break' can only be pressed");
        ev.kind = ScriptEvent::Kind::CtrlBreak;
      } else {
        const auto make = KeyByName(key);
        // KeyByName finds nothing for an empty name, so a missing key ends up here too.
        if (!make) return fail(key.empty() ? "'" + action + "' needs a key" : "unknown key '" + Shown(key) + "'");
        ev.kind = action == "press" ? ScriptEvent::Kind::Press : ScriptEvent::Kind::Release;
        ev.make = *make;
      }
      events.push_back(ev);
    } else if (action == "type") {
      // The rest of the line after one separating blank, blanks kept.
      const std::string rest = pos < text.size() ? text.substr(pos + 1) : std::string();
      // For "100 type  a" the text is " a": one blank separates, the second is typed.
      if (rest.empty()) return fail("'type' needs text");
      // One character a millisecond: the BIOS type-ahead buffer holds only
      // 15 keys, and a whole line at once would overrun it.
      std::uint64_t at = ms;
      for (char c : rest) {
        const auto k = KeystrokeForChar(c);
        if (!k) return fail("cannot type the character '" + Shown(std::string_view(&c, 1), true) + "'");
        // Shift is held around the key: if H needs it, "Hi" at 100 gives shift down, h down, h up,
        // shift up at 100, then i down and up at 101.
        if (k->shift) events.push_back({at, ScriptEvent::Kind::Press, scan::kLeftShift, {}});
        events.push_back({at, ScriptEvent::Kind::Press, k->make, {}});
        events.push_back({at, ScriptEvent::Kind::Release, k->make, {}});
        if (k->shift) events.push_back({at, ScriptEvent::Kind::Release, scan::kLeftShift, {}});
        ++at;
      }
    } else if (action == "dump") {
      const std::string file = word();
      if (file.empty()) return fail("'dump' needs a file name");
      if (!word().empty()) return fail("'dump' takes one file name");
      // Checked while parsing, so a wrong ending is reported before anything is played.
      if (!IsDumpPath(file)) return fail("'" + Shown(file) + "' does not end in .pgm, .png or .txt");
      ev.kind = ScriptEvent::Kind::Dump;
      ev.file = file;
      events.push_back(ev);
    } else if (action == "quit") {
      if (!word().empty()) return fail("'quit' takes nothing");
      ev.kind = ScriptEvent::Kind::Quit;
      events.push_back(ev);
    } else {
      return fail(action.empty() ? "an action is missing" : "unknown action '" + Shown(action) + "'");
    }
  }
  return true;
}

}  // namespace qv

namespace qv {

ScriptPlayer::ScriptPlayer(std::vector<ScriptEvent> events, std::string who) : events_(std::move(events)), who_(std::move(who)) {}

// Meant to be called again and again as the machine runs; it returns when the next event is not
// yet due or the list is done.
void ScriptPlayer::Play(Machine& pc) {
  while (next_ < events_.size() && events_[next_].atMs * 1'000'000 <= pc.Now()) {
    // The position moves on before the event is carried out, so none is played twice.
    const ScriptEvent& ev = events_[next_++];
    switch (ev.kind) {
      case ScriptEvent::Kind::Press: pc.KeyEvent(ev.make, true); break;
      case ScriptEvent::Kind::Release: pc.KeyEvent(ev.make, false); break;
      case ScriptEvent::Kind::CtrlBreak: pc.CtrlBreak(); break;
      case ScriptEvent::Kind::Dump: Dump(pc, ev.file); break;
      // Returns at once, leaving even events of the same time unplayed in this call.
      case ScriptEvent::Kind::Quit: pc.RequestStop(StopReason::Quit, 0); return;
    }
  }
}

bool ScriptPlayer::Dump(const Machine& pc, const std::string& path) {
  std::string message;
  if (WriteDump(pc, path, message) == DumpResult::Written) return true;
  // Remembered while the script goes on: a failed dump does not stop the later events.
  dumpFailed_ = true;
  std::fprintf(stderr, "%s: %s\n", who_.c_str(), message.c_str());
  return false;
}

}  // namespace qv
