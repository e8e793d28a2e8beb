/*
 * Builds boxes from horizontal and vertical pixel runs written through the shared FrameCursor,
 * testing each pixel with OnScreen so a box may hang over an edge.
 */
#include "graphics/draw_box.h"

#include "machine/fatal_errors.h"
#include "graphics/frame_buffer.h"
#include "machine/services.h"

namespace qv {
namespace {

// `count` pixels from (x, y) rightwards, through FrameCursor.
void HorizontalRun(std::int32_t x, std::int32_t y, std::int32_t count, std::uint8_t colour) {
  // Reached with reversed corners, or by the interior of a box under three pixels wide.
  if (count <= 0) return;
  FrameCursor = PixelAddress(x, y);
  // The cursor also advances past skipped pixels, staying in step with x + i.
  for (std::int32_t i = 0; i < count; ++i, ++FrameCursor)
    if (OnScreen(x + i, y)) PokeByte(FrameCursor, colour);
}

// `count` pixels from (x, y) downwards; FrameCursor is set afresh for each.
void VerticalRun(std::int32_t x, std::int32_t y, std::int32_t count, std::uint8_t colour) {
  for (std::int32_t i = 0; i < count; ++i) {
    FrameCursor = PixelAddress(x, y + i);
    if (OnScreen(x, y + i)) PokeByte(FrameCursor, colour);
  }
}

}  // namespace

void DrawBox(std::int16_t X1, std::int16_t Y1, std::int16_t X2, std::int16_t Y2, std::int16_t Colour, std::int16_t Fill) {
  // Corners are inclusive: 49 to 270 gives 222. The 32-bit sum cannot wrap before the range check.
  const std::int16_t W = Int16OrOverflow(std::int32_t{X2} - X1 + 1, kPlaceDrawBox, "a box width");
  const std::int16_t H = Int16OrOverflow(std::int32_t{Y2} - Y1 + 1, kPlaceDrawBox, "a box height");
  const auto ink = static_cast<std::uint8_t>(Colour);  // the low 8 bits

  HorizontalRun(X1, Y1, W, ink);
  HorizontalRun(X1, Y2, W, ink);
  VerticalRun(X1, Y1, H, ink);
  VerticalRun(X2, Y1, H, ink);

  if (Fill >= 0) {
    const auto paint = static_cast<std::uint8_t>(Fill);
    // Stays inside the outline: a 222-wide box from x = 49 fills 220 pixels, 50 to 269.
    for (std::int32_t y = Y1 + 1; y <= Y2 - 1; ++y) HorizontalRun(X1 + 1, y, W - 2, paint);
  }
}

}  // namespace qv
