#include "hosts/common/input/window_keys.h"

#include "hosts/common/input/key_table.h"

namespace qv {
namespace {

// USB HID usages (keyboard page) of the keys the router looks at.
constexpr int kUsageC = 0x06, kUsageEnter = 0x28, kUsageEscape = 0x29, kUsageF5 = 0x3E, kUsageF6 = 0x3F, kUsageF11 = 0x44,
              kUsagePause = 0x48, kUsageKeypadEnter = 0x58;

constexpr PhysicalKey kHostOnlyKeys[] = {{kUsagePause, "Pause", 0}};

}  // namespace

std::span<const PhysicalKey> HostOnlyKeys() { return kHostOnlyKeys; }

HostAction KeyRouter::Down(int usage, bool ctrl, bool alt, bool repeat, KeySink& sink) {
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
    action = watching_ ? HostAction::None : HostAction::CtrlBreak;  // watching, breaks are the replay's
  } else if (watching_ && usage == kUsageEscape) {
    action = HostAction::StopWatching;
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
  if (!watching_ && MakeCodeForUsage(usage)) sink.Key(usage, 0, false);
  return true;
}

void KeyRouter::Reset(KeySink& sink) {
  sink.ReleaseSources(0, kTouchSourceBase - 1);
  taken_.clear();
}

}  // namespace qv
