// When to show the display: in the window, on the page, and as a movie's
// frames.
//
// A frame goes to the window as soon as the program has finished drawing it:
// display memory changed and was then left alone for a moment of emulated
// time. At most at the 70 Hz refresh rate of the VGA, and never while nothing
// changes, except that the text cursor blinks. When the program never stops
// drawing (full-speed play), the display is shown at the refresh rate anyway,
// so a change is on screen one refresh after it was made at the latest.
#pragma once

#include <cstdint>
#include <optional>

namespace qv {

class PresentPolicy {
 public:
  static constexpr std::uint64_t kRefreshNs = 14'285'714;  // 1 / 70 s, the VGA's refresh
  static constexpr std::uint64_t kSettleNs = 2'000'000;

  // How frames at the full rate are spaced: in refresh slots that follow
  // on from one another, so that the average holds although syncs come in
  // whole milliseconds (two frames may then be closer than `refreshNs`); or
  // each at least `refreshNs` after the one before.
  enum class Slots { FollowOn, Apart };

  // Frames come at most once every `refreshNs` on average (the VGA's
  // refresh unless a host asks for fewer).
  explicit PresentPolicy(std::uint64_t refreshNs = kRefreshNs, Slots slots = Slots::FollowOn)
      : refreshNs_(refreshNs), slotsFollowOn_(slots == Slots::FollowOn) {}

  // At emulated time `now`, with the display at `version` (last changed at
  // `changedAt`) and the cursor, in text mode, in its `cursorOn` phase
  // (always false in the graphics modes): should the window be updated?
  bool Due(std::uint64_t now, std::uint64_t version, std::uint64_t changedAt, bool cursorOn);

  // The window now shows `version` with the cursor `cursorOn`, as of `now`.
  void Presented(std::uint64_t now, std::uint64_t version, bool cursorOn);

  // Whether the display holds something the window does not show yet.
  bool Pending(std::uint64_t version, bool cursorOn) const { return version != shownVersion_ || cursorOn != shownCursor_; }

 private:
  std::uint64_t refreshNs_;
  bool slotsFollowOn_;
  std::optional<std::uint64_t> nextSlot_;   // no update before this time
  std::uint64_t shownVersion_ = 0;          // versions start at 1: 0 means nothing shown yet
  bool shownCursor_ = false;
  std::optional<std::uint64_t> dirtySince_;  // when an unshown change was first seen
};

}  // namespace qv
