// The host core every front-end runs the emulated PC with: the window, the
// page and the headless runner differ only in the platform they wait on and
// in what they do with a frame.
//
// The PC calls Sync every millisecond of emulated time; the host's Sync
// hands it to the core, which there
//   - delivers the input that came since the last sync, plays the script or
//     replay due, and ends the run when asked (Stop, a stop signal, the
//     time limit);
//   - keeps emulated time in step with real time (PacingClock): the PC runs
//     up to `lookaheadNs` ahead before the core sleeps, a frame goes on
//     screen at its own time, and a backlog beyond PacingClock::kMaxLagNs is
//     dropped rather than raced;
//   - while the program only waits for input (Machine::Idle) and the screen
//     shows what the display holds, waits for input until the earliest of
//     the PC's own next change, the next scripted event, the host's next
//     look and a bounded while, then lets the PC's wait run on to real time
//     in one step (Machine::SkipIdle);
//   - or, running free (the runner, the page's test hook), never waits, and
//     skips every wait for input straight to the next thing due.
// With `freeStart`, the clock runs free until the program first waits for
// input or the first key is due (scripted, recorded or live), whichever
// comes first (and for at most kFreeStartMostNs of emulated time), showing
// nothing, and is locked to real time from there, showing the picture of
// that moment: the program's start-up (timer calibration, reading the
// character set, drawing the first picture) shows nothing anyone can
// answer, and its results never depend on host time, so the first picture
// is up as soon as the host can make it; and a replay that types ahead is
// seen from its first key on.
//
// Input comes from the host at any time, through KeySink, CtrlBreak, Stop and
// SetPaused: during a sync or a sleep it reaches the PC at once; during a
// wait for input it is held, the wait is woken, and it reaches the PC at the
// next sync, after the skip, at the emulated time of its arrival. A key
// pressed and let go within one sync (a quick tap: both between two looks
// of the program) is let go only at the next sync, so that the program has
// had a millisecond to see its make code at port 0x60. Every key and break
// the PC gets, scripted or not, is recorded with its emulated time.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/common/core/pacing_clock.h"
#include "hosts/common/core/realtime_platform.h"
#include "hosts/common/input/key_input.h"
#include "hosts/common/input/key_sources.h"
#include "hosts/common/pictures/present_policy.h"
#include "hosts/common/scripts/script.h"
#include "hosts/common/scripts/script_player.h"
#include "hosts/common/scripts/script_recorder.h"

namespace qv {

class Machine;

// What a host does at its points of the sync (each has a default).
class CoreHooks {
 public:
  virtual ~CoreHooks() = default;
  // At the start of every sync: the host looks for input (the window reads
  // its events).
  virtual void Poll() {}
  // After input and script, before pacing: the runner's movie takes its look.
  virtual void Look(Machine&) {}
  // The display is due to be shown; `whole` when the host asked for a repaint.
  virtual void Show(const Machine&, bool /*whole*/) {}
  // The emulated time by which the host wants the next sync while the
  // program waits (the movie's next frame), or UINT64_MAX.
  virtual std::uint64_t NextLookNs(const Machine&) { return UINT64_MAX; }
  // The longest wait for input now (shorter while gamepads must be read).
  virtual std::int64_t LongestIdleWaitNs(std::int64_t defaultNs) { return defaultNs; }
};

struct CoreOptions {
  std::vector<ScriptEvent> script;        // events played at their emulated times (a replay, a test script)
  std::string who = "quelvarnostik";      // before messages about the script's dumps
  ScriptRecorder* recorder = nullptr;     // where the PC's keys are recorded (the core's own when null)
  bool watching = false;                  // the PC's keys come from `script` alone
  bool freeRunning = false;               // the clock runs free, never waiting for real time
  bool freeStart = false;                 // real time, but free until the program first waits for input
  std::uint64_t untilNs = UINT64_MAX;     // stop (StopReason::Limit, status 124) at this emulated time
  std::int64_t lookaheadNs = 4'000'000;   // sleep once the PC is this far ahead of real time
  std::int64_t idleWaitNs = 1'000'000'000;  // the longest wait for input in one go
  std::int64_t yieldEveryNs = 0;          // sleep(0) at least this often in real time, 0 never
  std::uint64_t freeSkipNs = 60'000'000'000;  // running free: the longest skip (a stop signal is seen soon)
  bool frameAtItsTime = true;             // wait for a frame's emulated time before showing it
  PresentPolicy frames;                   // when a frame is due
};

class RealtimeCore : public KeySink {
 public:
  static constexpr std::int64_t kPausedPollNs = 100'000'000;  // how often a paused run looks again
  static constexpr std::uint64_t kFreeStartMostNs = 5'000'000'000;  // the longest free start

  RealtimeCore(RealtimePlatform& platform, CoreHooks& hooks, CoreOptions options);

  // From Host::Sync.
  void Sync(Machine& pc);

  // ---- Input, at any time -------------------------------------------------
  void Key(int source, unsigned char make, bool down) override;
  void ReleaseSources(int first, int last) override;
  void CtrlBreak();
  // Ends the run at the next opportunity (StopReason::Quit, `status`).
  void Stop(int status = 0);
  // While paused (a minimised window, a hidden page, a replay paused)
  // emulated time stands still; it goes on from where it stood.
  void SetPaused(bool paused);
  // Emulated time runs `speed` (1, 2, 4, 8) times as fast as real time from
  // now on (watching a replay fast); frames still come at most at the
  // VGA's refresh rate of real time.
  void SetSpeed(int speed);
  int speed() const { return clock_.speed(); }
  // The host's picture needs a whole repaint at the next opportunity.
  void RequestRepaint() { repaint_ = true; }

  bool stopping() const { return stopping_; }
  bool paused() const { return paused_; }
  // True once the clock is locked to real time (always, running free: never).
  bool locked() const { return locked_; }

  // Emulated ns at the last sync, or, during a wait for input, where real
  // time has got (the wait skips the PC's clock there).
  std::uint64_t EmulatedNs();

  // The recording so far (ScriptRecorder::Text), up to the PC's time now,
  // with the keys held for the next sync (a quick tap's release, what came
  // during a wait for input) at the time the PC gets them there.
  std::string Recording(int highScore);
  // Writes a dump of what the PC shows now (ScriptPlayer::Dump).
  bool Dump(const Machine& pc, const std::string& path) { return script_.Dump(pc, path); }
  bool dumpFailed() const { return script_.dumpFailed(); }
  const std::vector<std::string>& dumpsWritten() const { return script_.dumpsWritten(); }

 private:
  void RunFree(Machine& pc);
  void Pace(Machine& pc);
  void YieldIfDue();
  void ShowIfDue(Machine& pc);
  void SleepUntil(Machine& pc, std::int64_t deadlineNs);
  void WaitIdle(Machine& pc);
  void StayPaused();
  void CheckSignal();
  void Deliver();
  void DeliverOrWake();
  std::uint64_t HoldNextSync();

  RealtimePlatform& platform_;
  CoreHooks& hooks_;
  CoreOptions options_;
  ScriptPlayer script_;
  ScriptRecorder ownRecorder_;
  ScriptRecorder& recorder_;
  PacingClock clock_;
  Machine* pc_ = nullptr;
  std::uint64_t now_ = 0;     // the PC's time at this sync
  std::uint64_t skipTo_ = 0;  // where this sync's wait for input skips to
  std::uint64_t waitDueNs_ = UINT64_MAX;     // what ends this sync's wait for input by itself
  std::uint64_t syncAtMostNs_ = UINT64_MAX;  // this sync's skip ends there at the latest (a recording was taken)
  KeyInput keys_;
  std::vector<KeyChange> changes_;  // waiting to be delivered
  std::bitset<128> pressedSinceSync_;
  std::vector<KeyChange> deferred_;  // quick taps' releases, for the next sync
  bool locked_ = false;
  bool keyGiven_ = false;  // the PC has had a key or a break (ends the free start)
  bool waitingIdle_ = false;  // in WaitIdle: input is held for the next sync
  bool breakHeld_ = false;
  bool paused_ = false;
  bool stopping_ = false;
  int stopStatus_ = 0;
  bool repaint_ = true;
  std::int64_t lastYieldNs_ = 0;
  std::int64_t lastShownNs_ = 0;  // real time of the last frame shown
};

}  // namespace qv
