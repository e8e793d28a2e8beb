/*
 * Sleeps through the platform layer until an absolute real-time deadline.
 */
#include "hosts/common/core/null_platform.h"

#include "hosts/common/platform/platform.h"

namespace qv {

void NullPlatform::SleepUntil(std::int64_t deadlineNs) { platform::SleepUntil(deadlineNs); }

}  // namespace qv
