#pragma once

#include <cstdint>

namespace qv {

// Vertical scale of every ellipse: 1.0 at start, 0.8333333 once corrected.
inline float AspectRatio = 1.0f;

// A filled ellipse of concentric rings from Radius down to 0, the colour
// rising one step per ring up to Colour + ShadeSteps; reports the smallest
// rectangle holding every pixel set. A colour outside 0..255 is fatal
// error 6 at the first pixel to be drawn in it; points off the 320 x 200
// screen are skipped (but still count for the rectangle).
void DrawEllipse(const std::int16_t& CentreX, const std::int16_t& CentreY, const std::int16_t& Radius,
                 std::int16_t& MinX, std::int16_t& MinY, std::int16_t& MaxX, std::int16_t& MaxY,
                 const std::int16_t& Colour, const std::int16_t& ShadeSteps);

}  // namespace qv
