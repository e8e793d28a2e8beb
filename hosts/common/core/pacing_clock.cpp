#include "hosts/common/core/pacing_clock.h"

#include <chrono>
#include <thread>

namespace qv {

std::int64_t MonotonicNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SleepUntilNs(std::int64_t deadlineNs) {
  if (deadlineNs <= 0) return;
  // An absolute deadline: a late wake-up does not move it.
  std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadlineNs)));
}

}  // namespace qv
