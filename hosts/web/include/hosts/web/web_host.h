// The page's host: runs the emulated PC in a browser tab, in step with real
// time, or free-running for a test script (as the headless runner does).
//
// The program runs on the page's one thread. At a sync where emulated time
// has run kLookaheadMs ahead of real time, the host sleeps: the program is
// suspended there and the browser runs its event loop. Each sleep costs the
// browser far more than running the PC for a millisecond, so the PC runs
// about a display refresh ahead between sleeps. Key events, focus and
// visibility changes reach the host from the page's event handlers during
// those sleeps, so a key goes into the PC in the same task as its DOM event.
// A frame is made at the sync where the display is due to be shown
// (hosts/common/present_policy.h), with the part that changed since the last
// one, and the page puts it on the canvas at its next animation frame;
// nothing is made while nothing changes. While the page is hidden, or a
// replay being watched is paused, the emulated clock stands still.
//
// Every key and break the PC gets is recorded (ScriptRecorder), as the
// window records them. While a replay is watched its script alone gives the
// PC its keys (the page's are dropped), and its clock may run 2, 4 or 8
// times real time.
//
// While the program only waits for input (Machine::Idle) and nothing is
// left to show, the host sleeps until the page hands it input, the PC's own
// next change, or at most kIdleWaitMs, and the PC's clock then skips to
// real time. Input that comes during such a wait is held until the next
// sync, after the skip, so that it reaches the PC at the emulated time of
// its arrival.
//
// Nothing here names the browser: the page is reached through WebPage,
// which page_bridge.cpp implements with the page's script.
#pragma once

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/common/key_input.h"
#include "hosts/common/picture_diff.h"
#include "hosts/common/present_policy.h"
#include "hosts/common/script.h"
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

// Sources of the PC's keys (hosts/common/key_input.h): keyboard keys by
// their HID usage, the on-screen pad's buttons and gamepad controls from
// their own bases up.
inline constexpr int kTouchSourceBase = 0x1000;
inline constexpr int kGamepadSourceBase = 0x10000;

class WebHost : public Host {
 public:
  static constexpr double kLookaheadMs = 16;     // sleep once the PC is this far ahead
  static constexpr double kMaxBacklogMs = 100;   // never race to catch up more than this
  static constexpr double kYieldEveryMs = 50;    // free-running: let the page breathe this often
  static constexpr double kIdleWaitMs = 1000;    // the longest wait for input in one go

  WebHost(WebPage& page, RunOptions options);

  void Sync(Machine& pc) override;

  // From the page's event handlers, between two syncs.
  void Key(int source, std::uint8_t make, bool down);
  void Release(int firstSource, int lastSource);  // every held source in the range
  void CtrlBreak();
  void SetHidden(bool hidden);
  void SetPaused(bool paused);  // the clock stands still, as while hidden
  void SetSpeed(double speed);  // emulated time per real time (1, 2, 4, 8 while watching)
  void Stop();  // ends the run at the next sync, as closing the window does

  // The recording of the run so far, with `programVersion` and `highScore`
  // in its header, closing at emulated time `endNs` (by default the last sync).
  std::string RecordingText(std::string_view programVersion, int highScore, std::uint64_t endNs = 0) const {
    return recorder_.Text(programVersion, highScore, std::max(endNs, now_));
  }
  // The script's dumps that were written, in order.
  const std::vector<std::string>& DumpsWritten() const;

  // The frame waiting for the canvas (RGBA, width x height) and the part of
  // it that changed since the last frame taken, or an empty span when there
  // is none; taking it empties the slot.
  std::span<const std::uint8_t> TakeFrame(int& width, int& height, Rect& changed);
  // Makes a frame of what the display shows now (when the run has ended).
  void MakeFinalFrame(const Machine& pc) { MakeFrame(pc); }

  // Emulated milliseconds at the last sync, or, from a wait for input on,
  // where real time has got (the wait skips the PC's clock there).
  double EmulatedMs() const;

 private:
  void Pace(Machine& pc);
  void WaitIdle(Machine& pc);
  void WakeIfWaiting();
  void MakeFrame(const Machine& pc);
  void Deliver();
  void DeliverOrWake();  // input from the page: now, or after a wait for input

  WebPage& page_;
  std::optional<ScriptPlayer> script_;
  bool freeRunning_;
  std::uint64_t untilNs_;
  Machine* pc_ = nullptr;
  std::uint64_t now_ = 0;
  std::uint64_t skipTo_ = 0;  // where the last wait for input skips to, in this sync
  KeyInput keys_;
  std::vector<KeyChange> changes_;
  // A key let go in the same sync it went down in (a quick tap: both come
  // between two looks of the program) is let go at the next sync, so that the
  // program has had a millisecond to see its make code at port 0x60.
  std::bitset<128> pressedSinceSync_;
  std::vector<KeyChange> deferred_;
  PresentPolicy policy_;
  Picture picture_;
  Picture shown_;  // the picture of the last frame made
  std::vector<std::uint8_t> rgba_;
  Rect changed_;   // since the last frame taken
  bool frameWaiting_ = false;
  bool hidden_ = false;
  bool paused_ = false;
  bool watching_;
  double speed_ = 1;
  ScriptRecorder recorder_;
  bool stopping_ = false;
  bool waitingIdle_ = false;  // in WaitIdle: input is held for the next sync
  bool breakHeld_ = false;    // Ctrl+Break came during that wait
  bool anchored_ = false;
  double anchorMs_ = 0;  // real time at which emulated time 0 fell
  double lastYieldMs_ = 0;
};

}  // namespace qv::web
