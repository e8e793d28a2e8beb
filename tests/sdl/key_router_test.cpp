/*
 * Feeds sequences of key events to KeyRouter and checks the two things that come out: actions for
 * the window, and key changes for the PC. Route plays a list of events through a fresh router and
 * KeyInput and gathers both results. The table test covers normal play, and a second test the mode
 * in which a replay is watched. The focus test calls the router directly, because it needs a Reset
 * between events and one router kept across it.
 */
#include "hosts/sdl/key_router.h"

#include <gtest/gtest.h>

namespace qv::sdl {
namespace {

// A key as the window reports it: down (with the modifiers then held) or up.
struct Event {
  SDL_Scancode code;
  bool down;
  // Set by hand for each event; Route does not work it out from earlier ones. That is how the
  // Ctrl+Break case can hold Ctrl without a Ctrl press, and so expect no key changes at all.
  std::uint16_t mods = KMOD_NONE;
  bool repeat = false;
};

struct Routed {
  std::vector<HostAction> actions;
  std::vector<KeyChange> keys;
};

Routed Route(const std::vector<Event>& events, bool watching = false) {
  KeyRouter router(watching);
  KeyInput input;
  Routed r;
  for (const Event& e : events) {
    if (e.down) {
      const HostAction a = router.Down(e.code, e.mods, e.repeat, input, r.keys);
      // None means the press asked nothing of the window, so the expected lists name real actions
      // only.
      if (a != HostAction::None) r.actions.push_back(a);
    } else {
      router.Up(e.code, input, r.keys);
    }
  }
  return r;
}

constexpr std::uint8_t kAlt = 0x38, kCtrl = 0x1D, kEnter = 0x1C, kF5 = 0x3F, kC = 0x2E;
using A = HostAction;

// A press taken by the window must have its release taken too, whatever modifiers remain by then.
// In the keypad Enter case Alt goes up first, so the later Enter release comes without Alt, yet
// the PC must see nothing but Alt's own press and release. The auto-repeat case also sends F11
// with the repeat flag set, and that must not toggle fullscreen.
TEST(KeyRouter, WindowKeysNeverReachThePc) {
  const struct {
    const char* name;
    std::vector<Event> events;
    std::vector<HostAction> actions;
    std::vector<KeyChange> keys;
  } kCases[] = {
      {"Alt+Enter: the Alt reaches the PC, the Enter never",
       {{SDL_SCANCODE_LALT, true}, {SDL_SCANCODE_RETURN, true, KMOD_LALT}, {SDL_SCANCODE_RETURN, false},
        {SDL_SCANCODE_LALT, false}},
       {A::ToggleFullscreen},
       {{kAlt, true}, {kAlt, false}}},
      {"Alt+keypad Enter, Alt let go first",
       {{SDL_SCANCODE_RALT, true}, {SDL_SCANCODE_KP_ENTER, true, KMOD_RALT}, {SDL_SCANCODE_RALT, false},
        {SDL_SCANCODE_KP_ENTER, false}},
       {A::ToggleFullscreen},
       {{kAlt, true}, {kAlt, false}}},
      {"F11", {{SDL_SCANCODE_F11, true}, {SDL_SCANCODE_F11, false}}, {A::ToggleFullscreen}, {}},
      {"Ctrl+F5",
       {{SDL_SCANCODE_LCTRL, true}, {SDL_SCANCODE_F5, true, KMOD_LCTRL}, {SDL_SCANCODE_F5, false}, {SDL_SCANCODE_LCTRL, false}},
       {A::Screenshot},
       {{kCtrl, true}, {kCtrl, false}}},
      {"Ctrl+C is a break",
       {{SDL_SCANCODE_RCTRL, true}, {SDL_SCANCODE_C, true, KMOD_RCTRL}, {SDL_SCANCODE_C, false}, {SDL_SCANCODE_RCTRL, false}},
       {A::CtrlBreak},
       {{kCtrl, true}, {kCtrl, false}}},
      {"Ctrl+Break", {{SDL_SCANCODE_PAUSE, true, KMOD_LCTRL}, {SDL_SCANCODE_PAUSE, false}}, {A::CtrlBreak}, {}},
      {"Ctrl+F6",
       {{SDL_SCANCODE_RCTRL, true}, {SDL_SCANCODE_F6, true, KMOD_RCTRL}, {SDL_SCANCODE_RCTRL, false}, {SDL_SCANCODE_F6, false}},
       {A::SaveRecording},
       {{kCtrl, true}, {kCtrl, false}}},
      {"plain Enter, F5 and C are the PC's",
       {{SDL_SCANCODE_RETURN, true}, {SDL_SCANCODE_RETURN, false}, {SDL_SCANCODE_F5, true}, {SDL_SCANCODE_F5, false},
        {SDL_SCANCODE_C, true, KMOD_SHIFT}, {SDL_SCANCODE_C, false}},
       {},
       {{kEnter, true}, {kEnter, false}, {kF5, true}, {kF5, false}, {kC, true}, {kC, false}}},
      {"the host system's auto-repeat is ignored",
       {{SDL_SCANCODE_RETURN, true}, {SDL_SCANCODE_RETURN, true, KMOD_NONE, true}, {SDL_SCANCODE_F11, true, KMOD_NONE, true},
        {SDL_SCANCODE_RETURN, false}},
       {},
       {{kEnter, true}, {kEnter, false}}},
      {"keys without a PC twin are dropped", {{SDL_SCANCODE_LGUI, true}, {SDL_SCANCODE_LGUI, false}}, {}, {}},
  };
  for (const auto& c : kCases) {
    const Routed r = Route(c.events);
    EXPECT_EQ(r.actions, c.actions) << c.name;
    EXPECT_EQ(r.keys, c.keys) << c.name;
  }
}

// Watching a replay, the PC's keys come from the replay: the keyboard
// reaches it not at all, the window's keys still work, Escape stops.
TEST(KeyRouter, WatchingAReplayOnlyTheWindowsKeysAndEscapeCount) {
  const Routed r = Route({{SDL_SCANCODE_LEFT, true},
                          {SDL_SCANCODE_LCTRL, true},
                          {SDL_SCANCODE_F5, true, KMOD_LCTRL},
                          {SDL_SCANCODE_F6, true, KMOD_LCTRL},
                          {SDL_SCANCODE_C, true, KMOD_LCTRL},
                          {SDL_SCANCODE_F11, true},
                          {SDL_SCANCODE_LEFT, false},
                          {SDL_SCANCODE_LCTRL, false},
                          {SDL_SCANCODE_ESCAPE, true},
                          {SDL_SCANCODE_ESCAPE, false}},
                         true);
  // Ctrl+C is missing on purpose: while watching it gives no break, though the same keys do in
  // normal play. Escape's release adds nothing after the stop.
  EXPECT_EQ(r.actions, (std::vector<HostAction>{A::Screenshot, A::SaveRecording, A::ToggleFullscreen, A::StopWatching}));
  EXPECT_EQ(r.keys, std::vector<KeyChange>{});
}

TEST(KeyRouter, FocusChangeLetsGoOfHeldKeysAndForgetsTakenOnes) {
  KeyRouter router;
  KeyInput input;
  std::vector<KeyChange> out;
  router.Down(SDL_SCANCODE_LALT, KMOD_NONE, false, input, out);
  router.Down(SDL_SCANCODE_RETURN, KMOD_LALT, false, input, out);  // Alt+Enter, then the focus goes
  out.clear();
  // Alt was passed to the PC and must be released there. Enter was taken for the fullscreen
  // toggle, so the PC never had it down and gets no release.
  router.Reset(input, out);
  EXPECT_EQ(out, (std::vector<KeyChange>{{kAlt, false}}));
  out.clear();
  // The release of the first Enter never arrived. Were it still marked as taken after the Reset,
  // this plain Enter could lose its press or release, so both are expected.
  router.Down(SDL_SCANCODE_RETURN, KMOD_NONE, false, input, out);  // back, and a plain Enter
  router.Up(SDL_SCANCODE_RETURN, input, out);
  EXPECT_EQ(out, (std::vector<KeyChange>{{kEnter, true}, {kEnter, false}}));
}

}  // namespace
}  // namespace qv::sdl
