#include "hosts/common/core/realtime_core.h"

#include <algorithm>
#include <utility>

#include "hosts/common/platform/platform.h"
#include "machine/port.h"

namespace qv {
namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::uint64_t kSyncNs = 1'000'000;  // the PC's host sync period

}  // namespace

RealtimeCore::RealtimeCore(RealtimePlatform& platform, CoreHooks& hooks, CoreOptions options)
    : platform_(platform),
      hooks_(hooks),
      options_(std::move(options)),
      script_(std::move(options_.script), options_.who),
      recorder_(options_.recorder ? *options_.recorder : ownRecorder_) {}

void RealtimeCore::Sync(Machine& pc) {
  pc_ = &pc;
  now_ = pc.Now();
  skipTo_ = 0;
  syncAtMostNs_ = UINT64_MAX;
  pressedSinceSync_.reset();
  for (const KeyChange& change : deferred_) {
    pc.KeyEvent(change.make, change.pressed);
    recorder_.Key(now_, change.make, change.pressed);
    keyGiven_ = true;
  }
  deferred_.clear();
  hooks_.Poll();
  Deliver();  // what came during the last wait for input, after its skip
  if (std::exchange(breakHeld_, false)) {
    pc.CtrlBreak();
    recorder_.Break(now_);
    keyGiven_ = true;
  }
  CheckSignal();
  if (paused_ && !options_.freeRunning) StayPaused();
  if (stopping_) {
    pc.RequestStop(StopReason::Quit, stopStatus_);
    return;
  }
  if (script_.Play(pc, &recorder_)) keyGiven_ = true;
  if (pc.Now() >= options_.untilNs) {
    pc.RequestStop(StopReason::Limit, 124);
    return;
  }
  hooks_.Look(pc);
  if (stopping_) {
    pc.RequestStop(StopReason::Quit, stopStatus_);
    return;
  }
  if (options_.freeRunning) {
    RunFree(pc);
  } else if (!locked_ && options_.freeStart && !pc.Idle() && !keyGiven_ && pc.Now() < kFreeStartMostNs) {
    // Free until the program first waits for input or is first given a key:
    // nothing is shown until then, what it draws on the way being gone at
    // once.
    YieldIfDue();
  } else {
    if (!locked_) repaint_ = true;  // the picture it waits at, at once
    Pace(pc);
    if (paused_) StayPaused();  // paused during this sync's sleep
  }
  // After a wait for input the run ends at the next sync, where the skip ends.
  if (stopping_ && skipTo_ == 0) pc.RequestStop(StopReason::Quit, stopStatus_);
}

void RealtimeCore::RunFree(Machine& pc) {
  ShowIfDue(pc);
  if (pc.Idle()) {
    // Nothing happens before the next scripted event, the limit or the
    // host's next look: the wait runs on to there in one step.
    pc.SkipIdle(std::min({script_.NextEventNs(), options_.untilNs, hooks_.NextLookNs(pc), pc.Now() + options_.freeSkipNs}));
  }
  YieldIfDue();  // the clock runs free, but the platform gets its turn now and then
}

void RealtimeCore::YieldIfDue() {
  // A page gets its events only while the program sleeps: were it never to
  // sleep (running free, or behind real time while drawing is slow) the page
  // would freeze, and a key's release would never come.
  if (options_.yieldEveryNs <= 0) return;
  const std::int64_t real = platform_.NowNs();
  if (real - lastYieldNs_ >= options_.yieldEveryNs) {
    platform_.SleepUntil(real);
    lastYieldNs_ = platform_.NowNs();
  }
}

void RealtimeCore::Pace(Machine& pc) {
  const std::int64_t real = platform_.NowNs();
  if (!locked_) {
    clock_.Start(real, pc.Now());
    locked_ = true;
  }
  const std::int64_t deadline = clock_.Deadline(pc.Now());
  const bool cursorOn = pc.CursorShown();
  // Played fast, frames come at most at the refresh rate of real time.
  const bool room = clock_.speed() == 1 || real - lastShownNs_ >= static_cast<std::int64_t>(PresentPolicy::kRefreshNs);
  const bool due = repaint_ || (room && options_.frames.Due(pc.Now(), pc.DisplayVersion(), pc.DisplayChangedAt(), cursorOn));
  if (due && options_.frameAtItsTime) {
    SleepUntil(pc, deadline);  // a frame goes on screen at its own time, not early
  } else if (pc.Idle() && !options_.frames.Pending(pc.DisplayVersion(), cursorOn)) {
    WaitIdle(pc);
  } else if (deadline - real >= options_.lookaheadNs) {
    SleepUntil(pc, deadline);
  } else {
    clock_.DropBacklog(pc.Now(), real);
    YieldIfDue();
  }
  if (due) {
    hooks_.Show(pc, repaint_);
    options_.frames.Presented(pc.Now(), pc.DisplayVersion(), cursorOn);
    repaint_ = false;
    lastShownNs_ = platform_.NowNs();
  }
}

void RealtimeCore::ShowIfDue(Machine& pc) {
  const bool cursorOn = pc.CursorShown();
  if (!repaint_ && !options_.frames.Due(pc.Now(), pc.DisplayVersion(), pc.DisplayChangedAt(), cursorOn)) return;
  hooks_.Show(pc, repaint_);
  options_.frames.Presented(pc.Now(), pc.DisplayVersion(), cursorOn);
  repaint_ = false;
}

void RealtimeCore::SleepUntil(Machine& pc, std::int64_t deadlineNs) {
  for (;;) {
    CheckSignal();
    if (stopping_ || paused_) return;
    const std::int64_t now = platform_.NowNs();
    if (now >= deadlineNs) {
      clock_.DropBacklog(pc.Now(), now);
      return;
    }
    platform_.SleepUntil(deadlineNs);
    lastYieldNs_ = platform_.NowNs();
  }
}

void RealtimeCore::WaitIdle(Machine& pc) {
  const std::uint64_t most = static_cast<std::uint64_t>(std::max<std::int64_t>(hooks_.LongestIdleWaitNs(options_.idleWaitNs), 0));
  // The earliest of what ends the wait by itself: the PC's own next change
  // (a key repeat, a cursor blink), the next scripted event, the host's next
  // look, the limit, a bounded while.
  waitDueNs_ = std::min({script_.NextEventNs(), hooks_.NextLookNs(pc), options_.untilNs, syncAtMostNs_});
  const std::uint64_t until = std::min({pc.IdleUntil(), waitDueNs_, pc.Now() + most});
  CheckSignal();
  const std::int64_t deadline = clock_.Deadline(until);
  if (!stopping_ && !paused_ && deadline - platform_.NowNs() >= kMs) {
    waitingIdle_ = true;
    platform_.WaitForInput(deadline);
    waitingIdle_ = false;
    lastYieldNs_ = platform_.NowNs();
  }
  // The wait runs on to where real time has got (never past what is due,
  // nor past where a recording taken during the wait put the next sync), so
  // that the PC's clock keeps up; what woke the host reaches the PC at the
  // next sync, there.
  const std::uint64_t at = std::min({clock_.EmulatedAt(platform_.NowNs()), waitDueNs_, syncAtMostNs_});
  if (at > pc.Now()) {
    pc.SkipIdle(at);
    skipTo_ = at;
  }
}

void RealtimeCore::StayPaused() {
  clock_.Pause(platform_.NowNs());
  while (paused_ && !stopping_) {
    platform_.SleepUntil(platform_.NowNs() + kPausedPollNs);
    CheckSignal();
  }
  clock_.Resume(platform_.NowNs());
  repaint_ = true;
}

void RealtimeCore::CheckSignal() {
  if (const int signal = platform::StopSignal(); signal != 0 && !stopping_) Stop(128 + signal);
}

std::uint64_t RealtimeCore::EmulatedNs() {
  const std::uint64_t last = std::max(now_, skipTo_);
  return waitingIdle_ ? std::max(last, clock_.EmulatedAt(platform_.NowNs())) : last;
}

std::uint64_t RealtimeCore::HoldNextSync() {
  if (waitingIdle_) {
    // The wait skips no further than where real time has got now.
    syncAtMostNs_ = std::min({syncAtMostNs_, clock_.EmulatedAt(platform_.NowNs()), waitDueNs_});
  } else if (skipTo_ == 0) {
    syncAtMostNs_ = now_;  // this sync skips no more
  }
  // The PC's next sync is the first at or after where the skip ends, and at
  // least a sync period on (the machine's SkipIdle).
  const std::uint64_t skip = waitingIdle_ ? syncAtMostNs_ : skipTo_;
  return std::max((now_ / kSyncNs + 1) * kSyncNs, (skip + kSyncNs - 1) / kSyncNs * kSyncNs);
}

std::string RealtimeCore::Recording(int highScore) {
  if (!pc_) return recorder_.Text(highScore, 0);
  if (!waitingIdle_) Deliver();  // keys that came before the request are in it
  if (deferred_.empty() && changes_.empty() && !breakHeld_) return recorder_.Text(highScore, pc_->Now());
  // Keys held for the next sync (quick taps' releases, what came during a
  // wait for input, a break) are in it too, at the time the PC gets them,
  // as Sync and Deliver give them: the next sync is held to that time.
  const std::uint64_t next = HoldNextSync();
  ScriptRecorder withHeld = recorder_;
  std::bitset<128> pressed;
  std::vector<KeyChange> after;  // released at the sync after
  for (const KeyChange& change : deferred_) withHeld.Key(next, change.make, change.pressed);
  for (const KeyChange& change : changes_) {
    if (!change.pressed && pressed.test(change.make)) {
      after.push_back(change);
      continue;
    }
    if (change.pressed) pressed.set(change.make);
    withHeld.Key(next, change.make, change.pressed);
  }
  if (breakHeld_) withHeld.Break(next);
  for (const KeyChange& change : after) withHeld.Key(next + kSyncNs, change.make, change.pressed);
  return withHeld.Text(highScore, after.empty() ? next : next + kSyncNs);
}

void RealtimeCore::Key(int source, unsigned char make, bool down) {
  if (options_.watching) return;  // the replay alone gives the PC its keys
  if (down) {
    keys_.Down(source, make, changes_);
  } else {
    keys_.Up(source, changes_);
  }
  DeliverOrWake();
}

void RealtimeCore::ReleaseSources(int first, int last) {
  keys_.ReleaseIf([&](int source) { return source >= first && source <= last; }, changes_);
  DeliverOrWake();
}

void RealtimeCore::CtrlBreak() {
  if (options_.watching) return;
  if (waitingIdle_ || !pc_) {
    breakHeld_ = true;
    if (waitingIdle_) platform_.Wake();
    return;
  }
  Deliver();  // keys before the break reach the PC before it
  pc_->CtrlBreak();
  recorder_.Break(pc_->Now());
  keyGiven_ = true;
}

void RealtimeCore::Stop(int status) {
  if (!stopping_) {
    stopping_ = true;
    stopStatus_ = status;
  }
  if (waitingIdle_) platform_.Wake();
}

void RealtimeCore::SetPaused(bool paused) {
  paused_ = paused;
  if (waitingIdle_) platform_.Wake();
}

void RealtimeCore::SetSpeed(int speed) {
  clock_.SetSpeed(platform_.NowNs(), speed);
  if (waitingIdle_) platform_.Wake();  // the wait was measured at the old speed
}

void RealtimeCore::DeliverOrWake() {
  if (waitingIdle_) {
    platform_.Wake();  // delivered at the sync after the wait's skip
  } else {
    Deliver();
  }
}

void RealtimeCore::Deliver() {
  if (!pc_) return;  // before the first sync: delivered there
  const std::uint64_t now = pc_->Now();
  if (!changes_.empty()) keyGiven_ = true;
  for (const KeyChange& change : changes_) {
    if (!change.pressed && pressedSinceSync_.test(change.make)) {
      deferred_.push_back(change);
      continue;
    }
    if (change.pressed) {
      // A new press of a key whose quick tap waits: the tap's release goes first.
      for (auto it = deferred_.begin(); it != deferred_.end();) {
        if (it->make == change.make) {
          pc_->KeyEvent(it->make, false);
          recorder_.Key(now, it->make, false);
          it = deferred_.erase(it);
        } else {
          ++it;
        }
      }
      pressedSinceSync_.set(change.make);
    }
    pc_->KeyEvent(change.make, change.pressed);
    recorder_.Key(now, change.make, change.pressed);
  }
  changes_.clear();
}

}  // namespace qv
