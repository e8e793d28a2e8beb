/*
 * Counts steady_clock nanoseconds from an unspecified epoch, so only differences mean anything.
 */
#include "hosts/common/core/pacing_clock.h"

#include <chrono>

namespace qv {

std::int64_t MonotonicNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace qv
