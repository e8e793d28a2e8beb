// Keeps the emulated clock in step with real time.
//
// Emulated time t falls due at the real time origin + t, an absolute
// deadline: a wake-up that comes late makes the next wait shorter, so late
// wake-ups never add up. The host sleeps until the deadline whenever the
// emulated PC gets ahead, and never spins.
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
  void Start(std::int64_t realNs, std::uint64_t emulatedNs) { origin_ = realNs - static_cast<std::int64_t>(emulatedNs); }

  // The real time at which emulated time `emulatedNs` is due.
  std::int64_t Deadline(std::uint64_t emulatedNs) const { return origin_ + static_cast<std::int64_t>(emulatedNs); }
  // The emulated time due at real time `realNs` (0 before the start).
  std::uint64_t EmulatedAt(std::int64_t realNs) const { return realNs > origin_ ? static_cast<std::uint64_t>(realNs - origin_) : 0; }

  // After running or waking at real time `realNs` with the PC at
  // `emulatedNs`: drops a backlog larger than kMaxLagNs.
  void DropBacklog(std::uint64_t emulatedNs, std::int64_t realNs) {
    if (realNs - Deadline(emulatedNs) > kMaxLagNs) Start(realNs, emulatedNs);
  }

  // The PC's clock stops from `realNs` (window minimised) ...
  void Pause(std::int64_t realNs) {
    if (!paused_) pausedAt_ = realNs;
    paused_ = true;
  }
  // ... and goes on at `realNs` from where it stopped.
  void Resume(std::int64_t realNs) {
    if (paused_) origin_ += realNs - pausedAt_;
    paused_ = false;
  }
  bool paused() const { return paused_; }

 private:
  std::int64_t origin_ = 0;
  std::int64_t pausedAt_ = 0;
  bool paused_ = false;
};

}  // namespace qv
