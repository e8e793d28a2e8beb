#include "hosts/web/web_host.h"

#include <algorithm>
#include <utility>

#include "machine/port.h"

namespace qv::web {

WebHost::WebHost(WebPage& page, RunOptions options)
    : page_(page), freeRunning_(options.freeRunning), untilNs_(options.untilNs), watching_(options.watching) {
  if (!options.script.empty()) script_.emplace(std::move(options.script), "quelvarnostik");
}

void WebHost::Sync(Machine& pc) {
  pc_ = &pc;
  now_ = pc.Now();
  skipTo_ = 0;
  pressedSinceSync_.reset();
  for (const KeyChange& change : deferred_) {
    pc.KeyEvent(change.make, change.pressed);
    recorder_.Key(now_, change.make, change.pressed);
  }
  deferred_.clear();
  Deliver();
  if (std::exchange(breakHeld_, false)) {
    pc.CtrlBreak();
    recorder_.Break(now_);
  }
  if (script_) script_->Play(pc, &recorder_);
  if (stopping_) {
    pc.RequestStop(StopReason::Quit, 0);
    return;
  }
  if (freeRunning_) {
    if (pc.Now() >= untilNs_) pc.RequestStop(StopReason::Limit, 124);
    // The clock runs free, but the browser must still get its turn now and
    // then, or the page would freeze until the script ends.
    if (page_.NowMs() - lastYieldMs_ >= kYieldEveryMs) {
      page_.Sleep(0);
      lastYieldMs_ = page_.NowMs();
    }
  } else {
    if (anchored_ && !hidden_ && !paused_ && pc.Idle() && !policy_.Pending(pc.DisplayVersion(), pc.CursorShown())) {
      WaitIdle(pc);
      if (stopping_) return;  // stopped at the next sync, where the skip ends
    } else {
      Pace(pc);
    }
    if (hidden_ || paused_) {  // hidden or paused before this sync or during its sleep
      while ((hidden_ || paused_) && !stopping_) page_.Sleep(100);
      anchored_ = false;  // go on from where the clock stood
    }
  }
  const bool cursorOn = pc.CursorShown();
  if (policy_.Due(pc.Now(), pc.DisplayVersion(), pc.DisplayChangedAt(), cursorOn)) {
    MakeFrame(pc);
    policy_.Presented(pc.Now(), pc.DisplayVersion(), cursorOn);
  }
  if (stopping_) pc.RequestStop(StopReason::Quit, 0);
}

void WebHost::Pace(Machine& pc) {
  const double emulated = static_cast<double>(pc.Now()) / 1e6;
  const double real = page_.NowMs();
  if (!anchored_) {
    anchorMs_ = real - emulated / speed_;
    anchored_ = true;
  }
  const double ahead = emulated - (real - anchorMs_) * speed_;
  if (ahead >= kLookaheadMs * speed_) {
    page_.Sleep(static_cast<int>(ahead / speed_));
  } else if (ahead < -kMaxBacklogMs * speed_) {
    anchorMs_ = real - emulated / speed_;  // the tab was starved: go on from now rather than race
  }
}

void WebHost::WaitIdle(Machine& pc) {
  std::uint64_t until = std::min(pc.IdleUntil(), pc.Now() + static_cast<std::uint64_t>(kIdleWaitMs * 1e6));
  if (script_) until = std::min(until, script_->NextEventNs());
  const double left = anchorMs_ + static_cast<double>(until) / 1e6 / speed_ - page_.NowMs();
  if (left >= 1) {
    waitingIdle_ = true;
    page_.WaitForInput(static_cast<int>(left));
    waitingIdle_ = false;
  }
  // The wait runs on to where real time has got (not past a scripted
  // event); what woke the host reaches the PC at the next sync, there.
  const double realMs = (page_.NowMs() - anchorMs_) * speed_;
  std::uint64_t at = realMs > 0 ? static_cast<std::uint64_t>(realMs * 1e6) : 0;
  if (script_) at = std::min(at, script_->NextEventNs());
  pc.SkipIdle(at);
  skipTo_ = at;
}

double WebHost::EmulatedMs() const {
  const double last = static_cast<double>(std::max(now_, skipTo_)) / 1e6;
  return waitingIdle_ ? std::max(last, (page_.NowMs() - anchorMs_) * speed_) : last;
}

void WebHost::WakeIfWaiting() {
  if (waitingIdle_) page_.Wake();
}

void WebHost::MakeFrame(const Machine& pc) {
  pc.RenderPicture(picture_);
  const Rect changed = ChangedArea(picture_, shown_);
  if (changed.empty()) return;
  const int w = picture_.width;
  rgba_.resize(picture_.pixels.size() * 4);
  for (int y = changed.y; y < changed.y + changed.h; ++y) {
    const std::size_t first = static_cast<std::size_t>(y) * w + changed.x;
    std::uint8_t* out = &rgba_[first * 4];
    for (std::size_t i = first; i < first + static_cast<std::size_t>(changed.w); ++i) {
      const std::uint32_t p = picture_.pixels[i];
      *out++ = static_cast<std::uint8_t>(p >> 16);
      *out++ = static_cast<std::uint8_t>(p >> 8);
      *out++ = static_cast<std::uint8_t>(p);
      *out++ = 0xFF;
    }
  }
  if (changed_.empty() || (changed.w == w && changed.h == picture_.height)) {
    changed_ = changed;
  } else {
    const int x0 = std::min(changed_.x, changed.x), y0 = std::min(changed_.y, changed.y);
    const int x1 = std::max(changed_.x + changed_.w, changed.x + changed.w);
    const int y1 = std::max(changed_.y + changed_.h, changed.y + changed.h);
    changed_ = {x0, y0, x1 - x0, y1 - y0};
  }
  const bool wasWaiting = frameWaiting_;
  frameWaiting_ = true;
  if (!wasWaiting) page_.FrameReady();
}

std::span<const std::uint8_t> WebHost::TakeFrame(int& width, int& height, Rect& changed) {
  if (!frameWaiting_) return {};
  frameWaiting_ = false;
  width = shown_.width;
  height = shown_.height;
  changed = changed_;
  changed_ = {};
  return rgba_;
}

void WebHost::Key(int source, std::uint8_t make, bool down) {
  if (watching_) return;  // the replay alone gives the PC its keys
  if (down) {
    keys_.Down(source, make, changes_);
  } else {
    keys_.Up(source, changes_);
  }
  DeliverOrWake();
}

void WebHost::Release(int firstSource, int lastSource) {
  keys_.ReleaseIf([&](int source) { return source >= firstSource && source <= lastSource; }, changes_);
  DeliverOrWake();
}

void WebHost::CtrlBreak() {
  if (watching_) return;
  if (waitingIdle_) {
    breakHeld_ = true;
    page_.Wake();
  } else if (pc_) {
    pc_->CtrlBreak();
    recorder_.Break(pc_->Now());
  }
}

void WebHost::SetPaused(bool paused) {
  paused_ = paused;
  WakeIfWaiting();
}

void WebHost::SetSpeed(double speed) {
  if (!(speed >= 1) || speed == speed_) return;
  speed_ = speed;
  anchored_ = false;  // go on from where the clock stands, at the new rate
  WakeIfWaiting();
}

const std::vector<std::string>& WebHost::DumpsWritten() const {
  static const std::vector<std::string> none;
  return script_ ? script_->dumpsWritten() : none;
}

void WebHost::SetHidden(bool hidden) {
  hidden_ = hidden;
  WakeIfWaiting();
}

void WebHost::Stop() {
  stopping_ = true;
  WakeIfWaiting();
}

void WebHost::DeliverOrWake() {
  if (waitingIdle_) {
    page_.Wake();  // delivered at the sync after the wait's skip
  } else {
    Deliver();
  }
}

void WebHost::Deliver() {
  if (!pc_) return;  // before the first sync: delivered there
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
          recorder_.Key(pc_->Now(), it->make, false);
          it = deferred_.erase(it);
        } else {
          ++it;
        }
      }
      pressedSinceSync_.set(change.make);
    }
    pc_->KeyEvent(change.make, change.pressed);
    recorder_.Key(pc_->Now(), change.make, change.pressed);
  }
  changes_.clear();
}

}  // namespace qv::web
