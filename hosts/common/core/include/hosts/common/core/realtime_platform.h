// The core's seam to the host's platform: real time, sleeping, and waiting
// for the host's input. Each host implements it over what it waits on (the
// window system, the browser); null_platform.h is the one with no input.
#pragma once

#include <cstdint>

namespace qv {

// What the core needs of the host's platform.
class RealtimePlatform {
 public:
  virtual ~RealtimePlatform() = default;
  // Real time in ns, on a clock that never goes back.
  virtual std::int64_t NowNs() = 0;
  // Lets real time pass until `deadlineNs` (the host's input may come meanwhile;
  // returning early is allowed, the core asks again).
  virtual void SleepUntil(std::int64_t deadlineNs) = 0;
  // As SleepUntil, but Wake() ends it early.
  virtual void WaitForInput(std::int64_t deadlineNs) = 0;
  // Ends a WaitForInput under way; nothing otherwise.
  virtual void Wake() = 0;
};

}  // namespace qv
