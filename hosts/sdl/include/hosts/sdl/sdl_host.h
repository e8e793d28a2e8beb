// The window host: the real-time core (hosts/common/core/realtime_core.h) over
// SDL. What stays here is what only a window has: its events (keys, gamepads,
// the window closed, minimised, exposed, resized), presenting frames, the
// fullscreen toggle, screenshots and the notices shown over the picture.
//
// The core runs the PC up to kLookaheadNs ahead of real time before it
// sleeps; every sleep here is a wait on the window system that wakes at once
// for an event, and a key goes to the PC the moment it arrives (gamepads are
// read at every wait, every few milliseconds). Waking up costs the host far
// more than running the PC for a millisecond, so waiting only every few
// milliseconds keeps an idle game (a question waiting for Y or N) nearly
// free. While the program only waits for a key, the host sleeps on the
// window system until something arrives (at most kIdleWaitNs). While the
// window is minimised the PC's clock stands still. Until the program first
// waits for a key its clock runs free, so that the first picture is up as
// soon as the window can show it.
//
// Every key event and break the PC gets is recorded with its emulated time;
// Ctrl+F6 saves the recording so far (script_recorder.h). Watching a replay,
// the PC gets the replay's events instead of the keyboard's, and the
// watching keys (window_keys.h) pause it, choose its speed or stop it; how
// far it has got and at what speed is shown as a notice over the picture,
// at the start, for a while after each of those keys, and while paused.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hosts/common/core/realtime_core.h"
#include "hosts/common/input/gamepad.h"
#include "hosts/common/input/window_keys.h"
#include "hosts/common/scripts/script.h"
#include "hosts/sdl/event_wait.h"
#include "hosts/sdl/fullscreen_requests.h"
#include "hosts/sdl/gamepad.h"
#include "hosts/sdl/presenter.h"
#include "machine/host.h"
#include "machine/picture.h"
#include "machine/port.h"

namespace qv::sdl {

struct HostOptions {
  std::FILE* trace = nullptr;        // a line for every frame shown, with its real and emulated time
  bool watching = false;             // the PC's keys come from `replay`, not from the keyboard
  std::vector<ScriptEvent> replay;   // key events played at their emulated times, as the headless runner does
};

class SdlHost : public Host, private RealtimePlatform, private CoreHooks {
 public:
  static constexpr std::int64_t kLookaheadNs = 4'000'000;
  // The longest sleep while the program waits for a key (Machine::Idle),
  // with no gamepad to read. Keys and window events end it at once, and a
  // skip brings the PC's clock up to real time whatever its length; it is
  // bounded so that SDL's pump still runs now and then (gamepads plugged
  // in, the screensaver kept away).
  static constexpr std::int64_t kIdleWaitNs = 1'000'000'000;
  // How long a notice stays over the picture.
  static constexpr std::int64_t kNoticeNs = 2'500'000'000;
  // How often the watching notice's progress is brought up to date.
  static constexpr std::int64_t kProgressEveryNs = 250'000'000;

  SdlHost(Presenter& presenter, HostOptions options);
  // Out of line, so that the class's virtual tables live in its own source
  // alone (mingw's link-time optimisation otherwise finds them twice).
  ~SdlHost() override;

  void Sync(Machine& pc) override {
    pc_ = &pc;
    core_.Sync(pc);
  }

  // A game ended with this high score (for the header of saved recordings).
  void NoteHighScore(int highScore) { highScore_ = highScore; }

 private:
  // RealtimePlatform: every wait is a wait on the window system, whose
  // events are handled as soon as it returns.
  std::int64_t NowNs() override;
  void SleepUntil(std::int64_t deadlineNs) override;
  void WaitForInput(std::int64_t deadlineNs) override { SleepUntil(deadlineNs); }
  void Wake() override {}  // every wait ends by itself on the event that brought the input
  // CoreHooks.
  void Poll() override;
  void Show(const Machine& pc, bool whole) override;
  std::int64_t LongestIdleWaitNs(std::int64_t defaultNs) override;

  void HandleQueuedEvents();
  void Handle(const SDL_Event& event);
  void HandleKey(const SDL_KeyboardEvent& key);
  void HandleWindow(const SDL_WindowEvent& window);
  void ChangeFullscreenIfDue();
  void Screenshot();
  void SaveRecording();
  void Notify(std::string text);
  void Watch(HostAction action);
  std::string WatchingNotice();
  void ShowWatchingNotice(bool atOnce);
  void UpdatePaused() { core_.SetPaused(minimised_ || watchingPaused_); }

  Presenter& presenter_;
  HostOptions options_;
  const std::uint64_t replayEndMs_;  // where the replay watched ends (its quit)
  RealtimeCore core_;
  PadInput padInput_{core_};
  int highScore_ = 0;
  EventWait wait_;
  Gamepads pads_;
  KeyRouter router_;
  FullscreenRequests fullscreen_;
  Picture picture_;
  const Machine* pc_ = nullptr;          // the PC of the run going on, for screenshots
  std::int64_t lastPumpAt_ = 0;
  std::int64_t noticeUntil_ = 0;         // the notice over the picture goes at this real time
  bool minimised_ = false;
  bool watchingPaused_ = false;          // Space, watching a replay
  bool watchingNotice_ = false;          // the notice up is the watching one (its progress moves)
  bool watchingNoticeShown_ = false;     // the first one, at the first picture
  bool watchingHelp_ = false;            // the first one says how to steer the replay
  std::int64_t progressAt_ = 0;          // real time the watching notice was last brought up to date
};

}  // namespace qv::sdl
