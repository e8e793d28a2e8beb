#include "idle.h"

#include <algorithm>

namespace qv {

void IdleWatch::Quiet(QuietAccess kind, std::uint32_t where, std::uint64_t ns, std::uint64_t now) {
  if (now != quietEnd_) {  // something else came between: a new run of quiet accesses
    runStart_ = now;
    count_ = 0;
  }
  quietEnd_ = now + ns;
  trace_[count_++ % kTraceLength] =
      (std::uint64_t{static_cast<std::uint8_t>(kind)} << 56) | (std::uint64_t{where & 0xFFFFFF} << 32) | (ns & 0xFFFFFFFF);
}

IdleWatch::Wait IdleWatch::Analyse(std::uint64_t now) const {
  // One run of quiet accesses since before the sync before this one.
  if (!Ongoing(now) || runStart_ != runAtPreviousSync_ || count_ == 0) return {};
  if (analysed_) return wait_;
  analysed_ = true;
  wait_ = {};
  const std::size_t n = static_cast<std::size_t>(std::min(count_, std::uint64_t{kTraceLength}));
  for (std::size_t i = 0; i < n; ++i) scratch_[i] = trace_[(count_ - n + i) % kTraceLength];
  const auto costOf = [](std::uint64_t entry) { return entry & 0xFFFFFFFF; };
  const auto kindOf = [](std::uint64_t entry) { return static_cast<QuietAccess>(entry >> 56); };
  if (kindOf(scratch_[n - 1]) == QuietAccess::KeyWait) {
    wait_.idle = true;
    wait_.keyWait = true;
    return wait_;
  }
  // The shortest period of the trace (Knuth-Morris-Pratt prefix function):
  // the loop's pass, seen at least twice over.
  border_[0] = 0;
  for (std::size_t i = 1; i < n; ++i) {
    std::size_t k = border_[i - 1];
    while (k > 0 && scratch_[i] != scratch_[k]) k = border_[k - 1];
    if (scratch_[i] == scratch_[k]) ++k;
    border_[i] = static_cast<std::uint16_t>(k);
  }
  const std::size_t period = n - border_[n - 1];
  if (2 * period > n) return wait_;
  for (std::size_t i = n - period; i < n; ++i) wait_.passNs += costOf(scratch_[i]);
  wait_.idle = true;
  return wait_;
}

}  // namespace qv
