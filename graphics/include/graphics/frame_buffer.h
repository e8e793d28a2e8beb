// The 320 x 200 x 8-bit frame buffer of the 256-colour mode, and the two
// far pointers every drawing routine addresses it through.
#pragma once

#include <cstdint>

#include "machine/far_pointer.h"

namespace qv {

inline constexpr int kFrameWidth = 320;
inline constexpr int kFrameHeight = 200;

// Address of pixel (0, 0); set once at start-up.
inline FarPointer FrameBufferBase = MakeFarPointer(kGraphicsSegment, 0);

// Scratch pointer the drawing routines set and move on; nothing relies on
// the value another routine left in it.
inline FarPointer FrameCursor = 0;


// Whether (x, y) is a pixel of the 320 x 200 screen. The drawing routines
// skip every pixel that is not, so that nothing but the frame buffer is
// ever written.
constexpr bool OnScreen(std::int32_t x, std::int32_t y) {
  return static_cast<std::uint32_t>(x) < static_cast<std::uint32_t>(kFrameWidth) &&
         static_cast<std::uint32_t>(y) < static_cast<std::uint32_t>(kFrameHeight);
}

// FrameBufferBase + 320 x y + x, in 32-bit arithmetic. Past either end of
// the offset word the sum carries into (or borrows from) the segment word
// instead of wrapping inside the segment. Kept on purpose, as the one way the
// drawing routines form an address: it happens only for pixels off the
// screen, which OnScreen skips.
inline FarPointer PixelAddress(std::int32_t x, std::int32_t y) {
  return FrameBufferBase + static_cast<std::uint32_t>(kFrameWidth * y + x);
}

}  // namespace qv
