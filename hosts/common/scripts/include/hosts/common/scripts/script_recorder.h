// Recordings: every key a host gives the PC, with its emulated time, kept
// and written as a script that replays the run (script.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Keeps every key event and break a host delivers, with its emulated time,
// and writes them as a recording.
class ScriptRecorder {
 public:
  void Key(std::uint64_t nowNs, std::uint8_t make, bool pressed);
  void Break(std::uint64_t nowNs);

  // The recording up to emulated time `nowNs`: the header lines (the replay
  // rules it was made under and the high score so far), every event, and a
  // last line that quits at `nowNs`.
  std::string Text(int highScore, std::uint64_t nowNs) const;

 private:
  struct Event {
    std::uint64_t atMs;
    std::uint8_t make;  // 0 for a break
    bool pressed;
  };
  std::vector<Event> events_;
};

// Saves a recording's text as a new file, quelvarnostik-DATE-TIME-replay.txt,
// beside the screenshots (saved_files.h), never in place of another; returns
// the file's path, or nothing with `error` set.
std::optional<std::filesystem::path> SaveNewRecording(std::string_view text, std::string& error);

// Writes a recording's text to `path`, replacing what was there only once
// the whole text is written: it goes to a new file beside `path` first. On
// failure `error` says why and nothing new is left behind.
bool WriteRecording(const std::filesystem::path& path, std::string_view text, std::string& error);

}  // namespace qv
