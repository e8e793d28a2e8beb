#include "hosts/common/scripts/script_recorder.h"

#include <ctime>

#include "hosts/common/platform/atomic_file.h"
#include "hosts/common/platform/platform.h"
#include "hosts/common/platform/saved_files.h"
#include "hosts/common/scripts/replay_rules.h"
#include "hosts/common/scripts/script.h"

namespace qv {
namespace fs = std::filesystem;

void ScriptRecorder::Key(std::uint64_t nowNs, std::uint8_t make, bool pressed) {
  events_.push_back({nowNs / 1'000'000, make, pressed});
}

void ScriptRecorder::Break(std::uint64_t nowNs) { events_.push_back({nowNs / 1'000'000, 0, true}); }

std::string ScriptRecorder::Text(int highScore, std::uint64_t nowNs) const {
  // Events are kept by the millisecond in which the PC's host sync handed
  // them over, and a script plays an event at the first sync of its
  // millisecond: the same sync, so a replay gets every key exactly when
  // the recorded run did.
  std::string text = RecordingHeader() + "\n";
  text += "# high score so far: " + std::to_string(highScore) + "\n";
  text += "# watch it: quelvarnostik --replay FILE; check it: quelvarnostik-replay --script FILE --summary\n";
  for (const Event& e : events_) {
    text += std::to_string(e.atMs);
    if (e.make == 0) {
      text += " press break\n";
    } else {
      const std::string name = KeyName(e.make);
      text += (e.pressed ? " press " : " release ") + (name.empty() ? "?" : name) + "\n";
    }
  }
  text += std::to_string(nowNs / 1'000'000) + " quit\n";
  return text;
}

std::optional<fs::path> SaveNewRecording(std::string_view text, std::string& error) {
  const std::tm local = platform::LocalTime(std::time(nullptr));
  const std::optional<fs::path> folder = SavedFilesFolder(error);
  if (!folder) return std::nullopt;
  // Another file may take the free name between the look and the write: the
  // file is only ever created new, and the next name is tried.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path path = FreeDatedPath(*folder, local, "-replay.txt");
    switch (platform::WriteNewFile(Utf8Name(path), text, error)) {
      case platform::NewFile::Written: return path;
      case platform::NewFile::Exists: continue;
      case platform::NewFile::Failed: return std::nullopt;
    }
  }
  error = "no free file name in " + folder->string();
  return std::nullopt;
}

bool WriteRecording(const fs::path& path, std::string_view text, std::string& error) {
  return WriteFileAtomically(path, text, error);
}

}  // namespace qv
