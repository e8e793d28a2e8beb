// The window host: runs the emulated PC in step with real time and connects
// it to an SDL window, the keyboard and gamepads.
//
// The PC calls Sync every millisecond of emulated time. There the host
// handles the window's events, shows the display when a frame is ready
// (present_policy.h) at the real time the frame falls due, and otherwise
// lets the PC run up to kLookaheadNs ahead of real time before it waits for
// the deadline. Every wait wakes at once for a window-system event, and a
// key goes to the PC the moment it arrives (gamepads are read at every
// wait, every few milliseconds). Waking up costs the host far more than
// running the PC for a millisecond, so waiting only every few milliseconds
// keeps an idle game (a question waiting for Y or N) nearly free, at the
// price of the PC having run up to that far ahead when a key comes. While
// the program only waits for a key (Machine::Idle), the host sleeps on the
// window system until something arrives, then lets the PC's wait run on to
// that moment in one step (Machine::SkipIdle). While the window is
// minimised the PC's clock stands still.
//
// Every key event and break the PC gets is recorded with its emulated time;
// Ctrl+F6 saves the recording so far (script_recorder.h). Watching a replay, the PC
// gets the replay's events instead of the keyboard's.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hosts/common/key_input.h"
#include "hosts/common/script_player.h"
#include "hosts/common/script_recorder.h"
#include "hosts/sdl/event_wait.h"
#include "hosts/sdl/fullscreen_requests.h"
#include "hosts/sdl/gamepad.h"
#include "hosts/sdl/key_router.h"
#include "hosts/sdl/pacing_clock.h"
#include "hosts/common/present_policy.h"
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

class SdlHost : public Host {
 public:
  static constexpr std::int64_t kLookaheadNs = 4'000'000;
  // The longest sleep while the program waits for a key (Machine::Idle),
  // with no gamepad to read. Keys and window events end it at once, and a
  // skip brings the PC's clock up to real time whatever its length; it is
  // bounded so that SDL's pump still runs now and then (gamepads plugged
  // in, the screensaver kept away).
  static constexpr std::int64_t kIdleWaitNs = 1'000'000'000;

  SdlHost(Presenter& presenter, HostOptions options);

  void Sync(Machine& pc) override;

  // A game ended with this high score (for the header of saved recordings).
  void NoteHighScore(int highScore) { highScore_ = highScore; }

 private:
  void PumpEvents(Machine& pc);
  void Handle(Machine& pc, const SDL_Event& event);
  void HandleKey(Machine& pc, const SDL_KeyboardEvent& key);
  void HandleWindow(Machine& pc, const SDL_WindowEvent& window);
  void Deliver(Machine& pc);
  bool PresentDue(const Machine& pc);
  void Present(const Machine& pc);
  void HandleQueuedEvents(Machine& pc);
  void WaitUntil(Machine& pc, std::int64_t deadline);
  void WaitIdle(Machine& pc);
  void StayPausedWhileMinimised(Machine& pc);
  void ChangeFullscreenIfDue();
  void Screenshot(const Machine& pc);
  void SaveRecording(Machine& pc);
  void CheckSignals();

  Presenter& presenter_;
  HostOptions options_;
  ScriptPlayer script_;
  ScriptRecorder recorder_;
  int highScore_ = 0;
  PacingClock clock_;
  EventWait wait_;
  PresentPolicy policy_;
  KeyInput keys_;
  Gamepads pads_;
  std::vector<KeyChange> changes_;       // waiting to be delivered to the PC
  KeyRouter router_;
  FullscreenRequests fullscreen_;
  Picture picture_;
  bool started_ = false;
  std::int64_t lastPumpAt_ = 0;
  bool queuedByIdleWait_ = false;        // events the idle wait pumped, to handle at the next sync
  bool minimised_ = false;
  bool repaint_ = true;                  // the window needs a whole repaint
  bool stopping_ = false;
  int stopStatus_ = 0;
};

}  // namespace qv::sdl
