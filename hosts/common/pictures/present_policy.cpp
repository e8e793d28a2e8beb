#include "hosts/common/pictures/present_policy.h"

#include "machine/host.h"

namespace qv {

bool PresentPolicy::Due(std::uint64_t now, std::uint64_t version, std::uint64_t changedAt, bool cursorOn) {
  const bool drawn = version != shownVersion_;
  if (!drawn && cursorOn == shownCursor_) return false;
  if (drawn && !dirtySince_) dirtySince_ = now;
  if (nextSlot_ && now < *nextSlot_) return false;
  if (!drawn) return true;  // only the cursor blinked
  // A display that never settles goes out once a change has waited a
  // refresh: less the sync period by which a change is noticed late, and
  // the one by which the next sync comes after its slot opens, so that such
  // a display is shown at the full refresh rate.
  return now - changedAt >= kSettleNs || now + 2 * kHostSyncPeriodNs - *dirtySince_ >= refreshNs_;
}

void PresentPolicy::Presented(std::uint64_t now, std::uint64_t version, bool cursorOn) {
  // While frames come at the full rate the refresh slots follow on from one
  // another, so that the rate is the refresh rate on average although syncs come in
  // whole milliseconds; after a quiet spell they start afresh.
  const bool followOn = slotsFollowOn_ && nextSlot_ && now < *nextSlot_ + refreshNs_;
  nextSlot_ = followOn ? *nextSlot_ + refreshNs_ : now + refreshNs_;
  shownVersion_ = version;
  shownCursor_ = cursorOn;
  dirtySince_.reset();
}

}  // namespace qv
