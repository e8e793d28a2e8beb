// Fullscreen toggles (F11, Alt+Enter) gathered so that the window keeps up
// however fast they come. Each change asks the window system for a new
// window state, and SDL waits up to about 100 ms for the window manager to
// carry it out (the whole 100 ms when there is none). So at most one change
// is in flight: after a change, presses only decide which state comes next,
// and that one change is made once the first has had kSettleNs to settle.
// Presses that cancel out make no change at all.
#pragma once

#include <cstdint>
#include <optional>

namespace qv::sdl {

class FullscreenRequests {
 public:
  static constexpr std::int64_t kSettleNs = 250'000'000;

  // A toggle was pressed (never a key repeat: the router drops those) while
  // the window was `fullscreenNow`: ask for the other state than the one
  // asked for last.
  void Toggle(bool fullscreenNow) {
    wanted_ = !(asked_ ? wanted_ : fullscreenNow);
    asked_ = true;
  }

  // The state to set at real time `nowNs`, if the presses ask for one other
  // than `fullscreenNow` and no change is in flight; the change then counts
  // as in flight from `nowNs`.
  std::optional<bool> Next(std::int64_t nowNs, bool fullscreenNow) {
    if (!asked_ || nowNs < settlesAt_) return std::nullopt;
    asked_ = false;
    if (wanted_ == fullscreenNow) return std::nullopt;
    settlesAt_ = nowNs + kSettleNs;
    return wanted_;
  }

  // A press waits for its change.
  bool pending() const { return asked_; }

 private:
  bool asked_ = false;   // a press waits for its change
  bool wanted_ = false;  // the state the presses ask for
  std::int64_t settlesAt_ = INT64_MIN;
};

}  // namespace qv::sdl
