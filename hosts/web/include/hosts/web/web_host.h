// The page's host: the real-time core (hosts/common/core/realtime_core.h) in a
// browser tab, in step with real time, or free-running for a test script (as
// the headless runner does).
//
// The program runs on the page's one thread. At a sync where emulated time
// has run kLookaheadMs ahead of real time, the core sleeps: the program is
// suspended there and the browser runs its event loop. Each sleep costs the
// browser far more than running the PC for a millisecond, so the PC runs
// about a display refresh ahead between sleeps. Key events, focus and
// visibility changes reach the core from the page's event handlers during
// those sleeps, so a key goes into the PC in the same task as its DOM event.
// A frame is made at the sync where the display is due to be shown
// (hosts/common/pictures/present_policy.h), with the part that changed since the last
// one, and the page puts it on the canvas at its next animation frame;
// nothing is made while nothing changes. While the page is hidden, or a
// replay being watched is paused, the emulated clock stands still; while the
// program only waits for input, the page sleeps until input comes (at most
// kIdleWaitMs). A replay may be watched at 2, 4 or 8 times real time: the
// core then sees a clock that runs that much faster than the page's.
//
// Nothing here names the browser: the page is reached through WebPage,
// which page_bridge.cpp implements with the page's script.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "hosts/common/core/realtime_core.h"
#include "hosts/common/input/gamepad.h"
#include "hosts/common/input/key_sources.h"
#include "hosts/common/input/window_keys.h"
#include "hosts/common/pictures/picture_diff.h"
#include "hosts/common/scripts/script.h"
#include "machine/host.h"
#include "machine/picture.h"

namespace qv::web {

// What the host asks of the page.
class WebPage {
 public:
  virtual ~WebPage() = default;
  virtual double NowMs() = 0;      // real time, in milliseconds
  virtual void Sleep(int ms) = 0;  // suspends the program and lets the browser run
  virtual void WaitForInput(int ms) = 0;  // as Sleep, but Wake() ends it early
  virtual void Wake() = 0;                // ends a WaitForInput under way; nothing otherwise
  virtual void FrameReady() = 0;   // a frame waits to be put on the canvas
};

struct RunOptions {
  // Key events and dumps at fixed emulated times; dumps are written into the
  // current folder, as the runner writes them.
  std::vector<ScriptEvent> script;
  bool freeRunning = false;            // the clock runs free, as in the headless runner
  std::uint64_t untilNs = UINT64_MAX;  // free-running: stop at this emulated time
  bool watching = false;               // the script is a replay: the page's keys do not reach the PC
};

class WebHost : public Host, private RealtimePlatform, private CoreHooks {
 public:
  static constexpr double kLookaheadMs = 16;     // sleep once the PC is this far ahead
  static constexpr double kYieldEveryMs = 50;    // free-running: let the page breathe this often
  static constexpr double kIdleWaitMs = 1000;    // the longest wait for input in one go

  WebHost(WebPage& page, RunOptions options);
  // Out of line, so that the class's virtual tables live in its own source
  // alone (mingw's link-time optimisation otherwise finds them twice).
  ~WebHost() override;

  void Sync(Machine& pc) override { core_.Sync(pc); }

  // From the page's event handlers, between two syncs. Sources are numbered
  // as hosts/common/input/key_sources.h says.
  void Key(int source, std::uint8_t make, bool down) { core_.Key(source, make, down); }
  void Release(int firstSource, int lastSource) { core_.ReleaseSources(firstSource, lastSource); }
  void CtrlBreak() { core_.CtrlBreak(); }
  void SetHidden(bool hidden) {
    hidden_ = hidden;
    core_.SetPaused(hidden_ || paused_);
  }
  // While a replay is watched: the clock stands still as while hidden; and
  // emulated time per real time (1, 2, 4, 8).
  void SetPaused(bool paused) {
    paused_ = paused;
    core_.SetPaused(hidden_ || paused_);
  }
  void SetSpeed(double speed);
  bool paused() const { return paused_; }
  double speed() const { return speed_; }
  void Stop() { core_.Stop(0); }  // ends the run at the next sync, as closing the window does
  // The page's input in the shared vocabulary, so that the page's script
  // keeps only the DOM's wiring:
  //  - a keyboard key by its HID usage, through the host keys' rules
  //    (hosts/common/input/window_keys.h): watching a replay, Space, 1, 2,
  //    4, 8 and Escape are acted on here; the answer says what the page does
  //    with the DOM event (take it from the browser, toggle fullscreen, save
  //    the recording, show the replay's new pause or speed);
  enum class PageKey { Browsers, Taken, ToggleFullscreen, SaveRecording, WatchingChanged };
  PageKey KeyDown(int usage, bool ctrl, bool alt, bool meta, bool repeat);
  // Between runs only the page's own keys mean anything (Ctrl+F6 saves the
  // last run's recording).
  static PageKey KeyDownBetweenRuns(int usage, bool ctrl, bool alt, bool repeat);
  void KeyUp(int usage) { router_.Up(usage, core_); }
  //  - button `button` of the on-screen pad, standing for PC key `make`;
  void Touch(int button, std::uint8_t make, bool down) { core_.Key(kTouchSourceBase + button, make, down); }
  //  - gamepad `pad` (from 0): a button of the browsers' standard mapping by
  //    its index, the left stick's axes (0 across, 1 down) from -1 to 1;
  void GamepadButton(int pad, int index, bool down);
  void GamepadAxis(int pad, int axis, double value);
  void GamepadGone(int pad) { pads_.Remove(pad); }
  //  - everything the keyboard, the on-screen pad or the gamepads hold is
  //    let go (the page lost the focus or was hidden).
  void ReleaseKeyboard() { router_.Reset(core_); }
  void ReleaseTouch() { core_.ReleaseSources(kTouchSourceBase, kGamepadSourceBase - 1); }
  void ReleasePads() { core_.ReleaseSources(kGamepadSourceBase, kLastSource); }

  // The recording of the run going on (to the PC's time now), with
  // `highScore` in its header.
  std::string Recording(int highScore) { return core_.Recording(highScore); }
  // The recording of the run once it has ended, closing at `endNs`.
  std::string RecordingOfEndedRun(int highScore, std::uint64_t endNs) const { return recorder_.Text(highScore, endNs); }
  // The script's dumps that were written, in order.
  const std::vector<std::string>& DumpsWritten() const { return core_.dumpsWritten(); }

  // The frame waiting for the canvas (RGBA, width x height) and the part of
  // it that changed since the last frame taken, or an empty span when there
  // is none; taking it empties the slot.
  std::span<const std::uint8_t> TakeFrame(int& width, int& height, Rect& changed);
  // Makes a frame of what the display shows now (when the run has ended).
  void MakeFinalFrame(const Machine& pc) { MakeFrame(pc); }

  // Emulated milliseconds at the last sync, or, from a wait for input on,
  // where real time has got (the wait skips the PC's clock there).
  double EmulatedMs() { return static_cast<double>(core_.EmulatedNs()) / 1e6; }

 private:
  // The core's clock: the page's, running speed_ times as fast.
  double ClockMs(double pageMs) const { return baseClockMs_ + (pageMs - basePageMs_) * speed_; }
  std::int64_t NowNs() override { return static_cast<std::int64_t>(ClockMs(page_.NowMs()) * 1e6); }
  void SleepUntil(std::int64_t deadlineNs) override;
  void WaitForInput(std::int64_t deadlineNs) override;
  void Wake() override { page_.Wake(); }
  void Show(const Machine& pc, bool) override { MakeFrame(pc); }

  void MakeFrame(const Machine& pc);

  WebPage& page_;
  ScriptRecorder recorder_;  // the core records into it; it outlives the run
  bool hidden_ = false;
  bool paused_ = false;
  double speed_ = 1;
  double baseClockMs_ = 0, basePageMs_ = 0;  // where the core's clock last changed speed
  bool watching_;
  RealtimeCore core_;
  KeyRouter router_;
  PadInput pads_{core_};
  Picture picture_;
  Picture shown_;  // the picture of the last frame made
  std::vector<std::uint8_t> rgba_;
  Rect changed_;   // since the last frame taken
  bool frameWaiting_ = false;
};

}  // namespace qv::web
