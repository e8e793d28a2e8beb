#include "graphics/draw_ellipse.h"

#include <cmath>
#include <string>

#include "machine/fatal_errors.h"
#include "graphics/frame_buffer.h"
#include "machine/services.h"

namespace qv {
namespace {

// The integer nearest to v, halves going to the even neighbour (the default
// rounding mode), as a 16-bit value; one that does not fit is an overflow.
std::int16_t Nearest16(long double v) {
  const long double n = std::nearbyintl(v);
  if (!(n >= INT16_MIN && n <= INT16_MAX)) [[unlikely]]
    FatalError(6, kPlaceDrawEllipse, "an ellipse point at " + std::to_string(static_cast<double>(n)) + " overflows a 16-bit integer");
  return static_cast<std::int16_t>(n);
}

}  // namespace

void DrawEllipse(const std::int16_t& CentreX, const std::int16_t& CentreY, const std::int16_t& Radius,
                 std::int16_t& MinX, std::int16_t& MinY, std::int16_t& MaxX, std::int16_t& MaxY,
                 const std::int16_t& Colour, const std::int16_t& ShadeSteps) {
  // Both constants are held in single precision: pi = 3.1415927 and the
  // degree factor pi / 180 = 0.017453292. Everything else is worked in
  // extended precision.
  const float pi = static_cast<float>(4.0L * std::atan(1.0L));
  const float k = static_cast<float>(static_cast<long double>(pi) / 180.0L);

  MinX = 9999;
  MinY = 9999;
  MaxX = -9999;
  MaxY = -9999;

  std::int16_t limit = 0;
  if (ShadeSteps != 0) limit = Int16OrOverflow(std::int32_t{Colour} + ShadeSteps, kPlaceDrawEllipse, "a shading limit");

  std::int16_t r = Radius;
  std::int16_t c = Colour;
  do {
    // One ring, from its top point clockwise; theta = 360 lands on the
    // pixel of theta = 0 again.
    for (int theta = 0; theta <= 360; ++theta) {
      const long double angle = static_cast<long double>(k) * theta;
      const std::int16_t x = Nearest16(CentreX + r * std::sin(angle));
      const long double rise = r * std::cos(angle);
      const std::int16_t y = Nearest16(CentreY - rise * static_cast<long double>(AspectRatio));

      if (x < MinX) MinX = x;
      if (x > MaxX) MaxX = x;
      if (y < MinY) MinY = y;
      if (y > MaxY) MaxY = y;

      if (c < 0 || c > 255) [[unlikely]]
        FatalError(6, kPlaceDrawEllipse, "an ellipse colour of " + std::to_string(c) + " is outside 0 to 255");
      if (OnScreen(x, y)) PokeByte(PixelAddress(x, y), c);
    }
    r = Int16OrOverflow(std::int32_t{r} - 1, kPlaceDrawEllipse, "an ellipse radius");
    if (ShadeSteps != 0 && limit > c) ++c;
  } while (r >= 0);
}

}  // namespace qv
