#include "hosts/common/input/window_keys.h"

#include <gtest/gtest.h>

#include "support/key_sink.h"

namespace qv {
namespace {

// USB HID usages of the keys (key_table.h).
enum Usage : int {
  LAlt = 0xE2, RAlt = 0xE6, Return = 0x28, KpEnter = 0x58, F11 = 0x44, LCtrl = 0xE0, RCtrl = 0xE4, F5 = 0x3E, F6 = 0x3F,
  KeyC = 0x06, Pause = 0x48, LGui = 0xE3, Left = 0x50, Escape = 0x29, Space = 0x2C, Digit1 = 0x1E, Digit2 = 0x1F,
  Digit3 = 0x20, Digit4 = 0x21, Digit8 = 0x25, Kp1 = 0x59, Kp8 = 0x60,
};
enum Mods { None = 0, Ctrl = 1, Alt = 2 };

// A key as a host reports it: down (with the modifiers then held) or up.
struct Event {
  int usage;
  bool down;
  int mods = None;
  bool repeat = false;
};

struct Routed {
  std::vector<HostAction> actions;
  std::vector<KeyChange> keys;
};

Routed Route(const std::vector<Event>& events, bool watching = false, HostKeys offered = {}) {
  KeyRouter router(watching ? KeyRouter::Run::Watching : KeyRouter::Run::Playing, offered);
  test::ChangeSink sink;
  Routed r;
  for (const Event& e : events) {
    if (e.down) {
      const HostAction a = router.Down(e.usage, (e.mods & Ctrl) != 0, (e.mods & Alt) != 0, e.repeat, sink);
      if (a != HostAction::None) r.actions.push_back(a);
    } else {
      router.Up(e.usage, sink);
    }
  }
  r.keys = sink.changes;
  return r;
}

constexpr std::uint8_t kY = 0x15, kAlt = 0x38, kCtrl = 0x1D, kEnter = 0x1C, kF5 = 0x3F, kC = 0x2E;
using A = HostAction;

TEST(KeyRouter, WindowKeysNeverReachThePc) {
  const struct {
    const char* name;
    std::vector<Event> events;
    std::vector<HostAction> actions;
    std::vector<KeyChange> keys;
  } kCases[] = {
      {"Alt+Enter: the Alt reaches the PC, the Enter never",
       {{LAlt, true}, {Return, true, Alt}, {Return, false},
        {LAlt, false}},
       {A::ToggleFullscreen},
       {{kAlt, true}, {kAlt, false}}},
      {"Alt+keypad Enter, Alt let go first",
       {{RAlt, true}, {KpEnter, true, Alt}, {RAlt, false},
        {KpEnter, false}},
       {A::ToggleFullscreen},
       {{kAlt, true}, {kAlt, false}}},
      {"F11", {{F11, true}, {F11, false}}, {A::ToggleFullscreen}, {}},
      {"Ctrl+F5",
       {{LCtrl, true}, {F5, true, Ctrl}, {F5, false}, {LCtrl, false}},
       {A::Screenshot},
       {{kCtrl, true}, {kCtrl, false}}},
      {"Ctrl+C is a break",
       {{RCtrl, true}, {KeyC, true, Ctrl}, {KeyC, false}, {RCtrl, false}},
       {A::CtrlBreak},
       {{kCtrl, true}, {kCtrl, false}}},
      {"Ctrl+Break", {{Pause, true, Ctrl}, {Pause, false}}, {A::CtrlBreak}, {}},
      {"Ctrl+F6",
       {{RCtrl, true}, {F6, true, Ctrl}, {RCtrl, false}, {F6, false}},
       {A::SaveRecording},
       {{kCtrl, true}, {kCtrl, false}}},
      {"plain Enter, F5 and C are the PC's",
       {{Return, true}, {Return, false}, {F5, true}, {F5, false},
        {KeyC, true, None}, {KeyC, false}},
       {},
       {{kEnter, true}, {kEnter, false}, {kF5, true}, {kF5, false}, {kC, true}, {kC, false}}},
      {"the host system's auto-repeat is ignored",
       {{Return, true}, {Return, true, None, true}, {F11, true, None, true},
        {Return, false}},
       {},
       {{kEnter, true}, {kEnter, false}}},
      {"keys without a PC twin are dropped", {{LGui, true}, {LGui, false}}, {}, {}},
  };
  for (const auto& c : kCases) {
    const Routed r = Route(c.events);
    EXPECT_EQ(r.actions, c.actions) << c.name;
    EXPECT_EQ(r.keys, c.keys) << c.name;
  }
}

// Watching a replay, the PC's keys come from the replay: the keyboard
// reaches it not at all, the window's keys still work, Space pauses and
// goes on, 1, 2, 4 and 8 (main keys or keypad) choose the speed, Escape
// stops; a repeat or a digit with Ctrl is nothing.
TEST(KeyRouter, WatchingAReplayOnlyTheWatchingAndWindowKeysCount) {
  const Routed r = Route({{Left, true},
                          {LCtrl, true},
                          {F5, true, Ctrl},
                          {F6, true, Ctrl},
                          {KeyC, true, Ctrl},
                          {Digit8, true, Ctrl},
                          {F11, true},
                          {Left, false},
                          {LCtrl, false},
                          {Space, true},
                          {Space, true, None, true},
                          {Space, false},
                          {Digit2, true},
                          {Digit4, true},
                          {Digit8, true},
                          {Kp8, true},
                          {Digit1, true},
                          {Kp1, true},
                          {Digit3, true},
                          {Escape, true},
                          {Escape, false}},
                         true);
  EXPECT_EQ(r.actions, (std::vector<HostAction>{A::Screenshot, A::SaveRecording, A::ToggleFullscreen, A::PauseOrGoOn, A::Speed2,
                                                A::Speed4, A::Speed8, A::Speed8, A::Speed1, A::Speed1, A::StopWatching}));
  EXPECT_EQ(r.keys, std::vector<KeyChange>{});
  EXPECT_EQ(WatchingSpeed(A::Speed4), 4);
  EXPECT_EQ(WatchingSpeed(A::PauseOrGoOn), 0);
  // Playing, the same keys are the PC's.
  const Routed playing = Route({{Space, true}, {Space, false}, {Digit8, true}, {Digit8, false}});
  EXPECT_TRUE(playing.actions.empty());
  EXPECT_EQ(playing.keys.size(), 4u);
}

TEST(KeyRouter, FocusChangeLetsGoOfHeldKeysAndForgetsTakenOnes) {
  KeyRouter router;
  test::ChangeSink sink;
  sink.Key(GamepadSource(0, 0), kY, true);  // a pad's button stays held
  router.Down(LAlt, false, false, false, sink);
  router.Down(Return, false, true, false, sink);  // Alt+Enter, then the focus goes
  sink.changes.clear();
  router.Reset(sink);
  EXPECT_EQ(sink.changes, (std::vector<KeyChange>{{kAlt, false}}));
  sink.changes.clear();
  router.Down(Return, false, false, false, sink);  // back, and a plain Enter
  EXPECT_TRUE(router.Up(Return, sink));
  EXPECT_EQ(sink.changes, (std::vector<KeyChange>{{kEnter, true}, {kEnter, false}}));
}

// A page offers neither screenshots nor recordings: Ctrl+F5 and Ctrl+F6
// are the browser's (a reload, a tab), so they reach neither the host nor
// the PC's Ctrl+F5 as host keys; their keys go to the PC as any other.
TEST(KeyRouter, KeysAHostDoesNotOfferAreOrdinaryKeys) {
  const Routed r = Route({{LCtrl, true}, {F5, true, Ctrl}, {F5, false}, {F6, true, Ctrl}, {F6, false}, {F11, true}, {LCtrl, false}},
                         false, HostKeys{false, false});
  EXPECT_EQ(r.actions, (std::vector<HostAction>{A::ToggleFullscreen}));
  EXPECT_EQ(r.keys, (std::vector<KeyChange>{{kCtrl, true}, {kF5, true}, {kF5, false}, {0x40, true}, {0x40, false}, {kCtrl, false}}));
}

}  // namespace
}  // namespace qv
