// Keeps the emulated clock in step with real time, or with `speed` times
// real time while a replay is watched fast.
//
// Emulated time t falls due at real time anchorReal + (t - anchorEmulated)
// / speed, an absolute deadline: a wake-up that comes late makes the next
// wait shorter, so late wake-ups never add up. The host sleeps until the
// deadline whenever the emulated PC gets ahead, and never spins.
#pragma once

#include <cstdint>

namespace qv {

// Real time in ns on the host's monotonic clock (std::chrono::steady_clock:
// platform::SleepUntil sleeps on it).
std::int64_t MonotonicNowNs();

class PacingClock {
 public:
  // When the PC falls behind real time by more than this (the host was
  // stopped or starved), it gives up the backlog instead of racing to make
  // it up, which would play the game fast.
  static constexpr std::int64_t kMaxLagNs = 100'000'000;

  // Emulated time `emulatedNs` is now, at real time `realNs`.
  void Start(std::int64_t realNs, std::uint64_t emulatedNs) {
    anchorReal_ = realNs;
    anchorEmulated_ = static_cast<std::int64_t>(emulatedNs);
  }
  // From real time `realNs` on, emulated time runs `speed` (1 or more) times
  // as fast as real time, going on from where it stands.
  void SetSpeed(std::int64_t realNs, int speed) {
    if (!paused_) Start(realNs, EmulatedAt(realNs));
    speed_ = speed < 1 ? 1 : speed;
  }
  int speed() const { return speed_; }

  // The real time at which emulated time `emulatedNs` is due.
  std::int64_t Deadline(std::uint64_t emulatedNs) const {
    return anchorReal_ + (static_cast<std::int64_t>(emulatedNs) - anchorEmulated_) / speed_;
  }
  // The emulated time due at real time `realNs` (0 before the start).
  std::uint64_t EmulatedAt(std::int64_t realNs) const {
    const std::int64_t emulated = anchorEmulated_ + (realNs - anchorReal_) * speed_;
    return emulated > 0 ? static_cast<std::uint64_t>(emulated) : 0;
  }

  // After running or waking at real time `realNs` with the PC at
  // `emulatedNs`: drops a backlog larger than kMaxLagNs.
  void DropBacklog(std::uint64_t emulatedNs, std::int64_t realNs) {
    if (realNs - Deadline(emulatedNs) > kMaxLagNs) Start(realNs, emulatedNs);
  }

  // The PC's clock stops from `realNs` (window minimised) ...
  void Pause(std::int64_t realNs) {
    if (!paused_) {
      Start(realNs, EmulatedAt(realNs));  // a speed chosen while paused counts from here
      pausedAt_ = realNs;
    }
    paused_ = true;
  }
  // ... and goes on at `realNs` from where it stopped.
  void Resume(std::int64_t realNs) {
    if (paused_) anchorReal_ += realNs - pausedAt_;
    paused_ = false;
  }
  bool paused() const { return paused_; }

 private:
  std::int64_t anchorReal_ = 0;
  std::int64_t anchorEmulated_ = 0;
  int speed_ = 1;
  std::int64_t pausedAt_ = 0;
  bool paused_ = false;
};

}  // namespace qv
