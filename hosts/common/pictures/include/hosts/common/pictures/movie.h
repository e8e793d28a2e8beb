// A run as an animated GIF: one frame for every frame the display shows,
// each lasting until the next.
//
// The display is looked at every host sync; a frame is taken when the
// program has finished drawing one, by the rule the window uses to present
// (present_policy.h), except that frames are at least kFrameGapNs apart:
// GIF delays count hundredths of a second, and viewers show a delay under
// 2/100 s as a tenth of a second, which would slow full-speed play down.
// Delays are rounded from the exact emulated times of the frames, the
// error carried forward, so the whole GIF lasts exactly as long as the run
// it shows (to the hundredth of a second).
//
// Frames are 320 x 240 times `scale`: the display at 4:3, as a monitor of
// the time showed it. The 256-colour mode is stretched by repeating pixels,
// so its colours stay the palette's own; text screens (and the blank
// 640 x 480 mode) are the picture the window shows, scaled by area, in the
// screen's own colours and two blends between each pair of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "hosts/common/pictures/gif_writer.h"
#include "hosts/common/pictures/present_policy.h"
#include "machine/picture.h"

namespace qv {

class Machine;

class Movie {
 public:
  static constexpr std::uint64_t kFrameGapNs = 20'000'000;
  static constexpr int kLargestScale = 8;

  // Whether this build makes movies (it does where it was built with giflib).
  static bool Available();

  // A movie of the run from emulated time `fromNs` on, written to `path`.
  Movie(std::string path, int scale, std::uint64_t fromNs);

  bool Open(std::string& error);

  // Looks at the display at a host sync; false once writing has failed.
  bool Sync(const Machine& pc);

  // While the program only waits for input (Machine::Idle), so that the
  // display changes by time alone: the emulated time of the next sync the
  // movie must see (its start, now while a frame is still to be taken, or
  // the next blink of the text cursor).
  std::uint64_t NextLookNs(const Machine& pc) const;

  // The run ended at `endNs`: writes the last frame and finishes the file.
  bool Finish(std::uint64_t endNs, std::string& error);

  // Frames taken, and the time from the first to the end, once finished.
  int frames() const { return frames_; }
  std::uint64_t durationNs() const { return endNs_ - firstNs_; }
  // The error that stopped the movie, if any.
  const std::string& error() const { return error_; }

 private:
  void Capture(const Machine& pc, IndexedPicture& out);
  bool Emit(std::uint64_t untilNs);

  std::string path_;
  int scale_;
  std::uint64_t fromNs_;
  GifWriter gif_;
  PresentPolicy policy_{kFrameGapNs, PresentPolicy::Slots::Apart};
  IndexedPicture pending_;               // the frame taken last, not yet written
  std::optional<std::uint64_t> pendingAt_;
  std::uint64_t firstNs_ = 0, endNs_ = 0;
  int frames_ = 0;
  Picture rgb_;
  std::string error_;
};

}  // namespace qv
