/*
 * Turns each key press into a host action, a make code for the sink, or nothing. Down notes in
 * taken_ each usage that became an action, and Up looks there first, so a release follows its
 * press even if Ctrl or Alt were let go in between. Reset drops both kinds of held key at once.
 */
#include "hosts/common/input/window_keys.h"

#include "hosts/common/input/key_table.h"

namespace qv {
namespace {

// USB HID usages (keyboard page) of the keys the router looks at.
constexpr int kUsageC = 0x06, kUsageEnter = 0x28, kUsageEscape = 0x29, kUsageSpace = 0x2C, kUsageF5 = 0x3E, kUsageF6 = 0x3F,
              kUsageF11 = 0x44, kUsagePause = 0x48, kUsageKeypadEnter = 0x58;

// The speeds while watching, by the digit keys and the keypad's.
struct SpeedKey {
  int digit, keypad;
  HostAction action;
};
constexpr SpeedKey kSpeedKeys[] = {
    {0x1E, 0x59, HostAction::Speed1},
    {0x1F, 0x5A, HostAction::Speed2},
    {0x21, 0x5C, HostAction::Speed4},
    {0x25, 0x60, HostAction::Speed8},
};

HostAction WatchingAction(int usage) {
  if (usage == kUsageEscape) return HostAction::StopWatching;
  if (usage == kUsageSpace) return HostAction::PauseOrGoOn;
  for (const SpeedKey& key : kSpeedKeys)
    if (usage == key.digit || usage == key.keypad) return key.action;
  return HostAction::None;
}

constexpr PhysicalKey kHostOnlyKeys[] = {{kUsagePause, "Pause", 0}};

}  // namespace

std::span<const PhysicalKey> HostOnlyKeys() { return kHostOnlyKeys; }

int WatchingSpeed(HostAction action) {
  switch (action) {
    case HostAction::Speed1: return 1;
    case HostAction::Speed2: return 2;
    case HostAction::Speed4: return 4;
    case HostAction::Speed8: return 8;
    default: return 0;
  }
}

HostAction KeyRouter::Down(int usage, bool ctrl, bool alt, bool repeat, KeySink& sink) {
  // Comes before the shortcuts, so holding F11 toggles fullscreen once.
  if (repeat) return HostAction::None;
  const bool enter = usage == kUsageEnter || usage == kUsageKeypadEnter;
  HostAction action = HostAction::None;
  if (usage == kUsageF11 || (alt && enter)) {
    action = HostAction::ToggleFullscreen;
  } else if (ctrl && usage == kUsageF5 && offered_.screenshot) {
    action = HostAction::Screenshot;
  } else if (ctrl && usage == kUsageF6 && offered_.recording) {
    action = HostAction::SaveRecording;
  } else if (ctrl && (usage == kUsagePause || usage == kUsageC)) {
    // None leaves the key out of taken_; the watching_ check below then drops the press.
    action = watching_ ? HostAction::None : HostAction::CtrlBreak;  // watching, breaks are the replay's
  } else if (watching_ && !ctrl && !alt) {
    action = WatchingAction(usage);
  }
  if (action != HostAction::None) {
    taken_.insert(usage);
    return action;
  }
  if (watching_) return HostAction::None;
  if (const std::uint8_t make = MakeCodeForUsage(usage)) sink.Key(usage, make, true);
  return HostAction::None;
}

bool KeyRouter::Up(int usage, KeySink& sink) {
  if (taken_.erase(usage)) return false;
  // The release carries 0 as its make code, so a sink has to find the key by its source, as
  // KeyInput::Up does.
  if (!watching_ && MakeCodeForUsage(usage)) sink.Key(usage, 0, false);
  return true;
}

void KeyRouter::Reset(KeySink& sink) {
  // The range 0 to 0xFFF is the keyboard's alone: touch buttons and gamepad controls stay held.
  sink.ReleaseSources(0, kTouchSourceBase - 1);
  taken_.clear();
}

}  // namespace qv
