// Keyboard keys between a host and the PC: the host's own keys (Alt+Enter
// and F11 for fullscreen, Ctrl+F5 for a screenshot, Ctrl+F6 to save the
// recording) and Ctrl+Break / Ctrl+C are taken by the host, press and release
// alike, so that the program never sees them; every other key goes to the PC
// as the physical key it is. Keys are named by their USB HID usage
// (key_table.h). While a replay is watched the PC gets its keys from the
// replay alone: the host's own keys still work, Space pauses and goes on,
// 1, 2, 4 and 8 (on the main keys or the keypad) play at that many times
// real time, Escape stops watching, and every other key goes nowhere.
#pragma once

#include <cstdint>
#include <set>
#include <span>

#include "hosts/common/input/key_sources.h"
#include "hosts/common/input/key_table.h"

namespace qv {

enum class HostAction {
  None,
  ToggleFullscreen,
  Screenshot,
  SaveRecording,
  CtrlBreak,
  // Watching a replay:
  StopWatching,
  PauseOrGoOn,
  Speed1,
  Speed2,
  Speed4,
  Speed8,
};

// The speed a Speed action chooses (1, 2, 4, 8), or 0 for any other action.
int WatchingSpeed(HostAction action);

// The host keys a host offers: a page leaves Ctrl+F5 and Ctrl+F6 to the browser.
struct HostKeys {
  bool screenshot = true;
  bool recording = true;
};

// Keys the PC keyboard does not have but a host key uses (Pause, for
// Ctrl+Break), named as key_table.h names keys, each with make code 0.
std::span<const PhysicalKey> HostOnlyKeys();

class KeyRouter {
 public:
  // Playing, the keys are the PC's; watching a replay, they steer the replay.
  enum class Run { Playing, Watching };

  explicit KeyRouter(Run run = Run::Playing, HostKeys offered = {}) : watching_(run == Run::Watching), offered_(offered) {}

  // Key `usage` went down while Ctrl (`ctrl`) and Alt (`alt`) were held;
  // `repeat` marks the host system's auto-repeat, which is ignored (the PC
  // repeats keys itself). A key for the PC goes to `sink`.
  HostAction Down(int usage, bool ctrl, bool alt, bool repeat, KeySink& sink);
  // Key `usage` went up; false when its press was the host's own.
  bool Up(int usage, KeySink& sink);
  // The host lost or regained the focus: no keyboard key counts as held.
  void Reset(KeySink& sink);

  // Whether the press of `usage` (not a repeat) was taken by the host.
  bool Taken(int usage) const { return taken_.count(usage) != 0; }

 private:
  bool watching_;
  HostKeys offered_;
  std::set<int> taken_;  // went down as a host key: the release is the host's too
};

}  // namespace qv
