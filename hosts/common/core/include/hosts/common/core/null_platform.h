// The platform of a run no one plays (the runner, the page's movie maker,
// tests of whole runs): real time from the monotonic clock, and sleeps.
// Nothing gives it input, so a wait for input is a sleep and there is
// nothing to wake.
#pragma once

#include <cstdint>

#include "hosts/common/core/pacing_clock.h"
#include "hosts/common/core/realtime_platform.h"

namespace qv {

// Its sleeps end at once on a stop signal (platform::SleepUntil).
class NullPlatform final : public RealtimePlatform {
 public:
  std::int64_t NowNs() override { return MonotonicNowNs(); }
  void SleepUntil(std::int64_t deadlineNs) override;
  void WaitForInput(std::int64_t deadlineNs) override { SleepUntil(deadlineNs); }
  void Wake() override {}
};

}  // namespace qv
