/*
 * Draws a shaded ball and asks whether it looks round, redrawing it with a fixed AspectRatio until
 * the answer is nonzero. The accepted ball is then captured as one sprite and its blanked place as
 * another, so the screen must already be in graphics mode.
 */
#include "game/circle_calibration.h"

#include "game/keyboard_polling.h"
#include "graphics/draw_box.h"
#include "graphics/draw_ellipse.h"
#include "text/draw_text.h"

namespace qv {

void CalibrateCircle(const GlyphArray& GlyphSet, const std::int16_t& GlyphStride, SpriteImage& BallSprite,
                     SpriteImage& BackgroundSprite) {
  const std::int16_t CircleX = 100;
  const std::int16_t CircleY = 100;
  const std::int16_t CircleRadius = 10;
  std::int16_t BallLeft = 0, BallTop = 0, BallRight = 0, BallBottom = 0;
  const std::int16_t shadeSteps = 16, noShading = -1, blank = 0;
  for (;;) {
    const std::int16_t CircleColour = 18;
    DrawEllipse(CircleX, CircleY, CircleRadius, BallLeft, BallTop, BallRight, BallBottom, CircleColour, shadeSteps);
    std::int16_t questionY = 25;
    DrawText("Does this look like a circle Y/N?", GlyphSet, GlyphStride, 0, questionY, 1);
    if (AskYesNo() != 0) break;
    DrawEllipse(CircleX, CircleY, CircleRadius, BallLeft, BallTop, BallRight, BallBottom, blank, noShading);
    // (4/3) * (200/320) = 0.8333; a constant, so a second "no" redraws with the same ratio.
    AspectRatio = static_cast<float>((4.0L / 3.0L) * (200.0L / 320.0L));
  }
  CaptureSprite(BallLeft, BallTop, BallRight, BallBottom, BallSprite);
  std::int16_t scratchLeft, scratchTop, scratchRight, scratchBottom;
  DrawEllipse(CircleX, CircleY, CircleRadius, scratchLeft, scratchTop, scratchRight, scratchBottom, blank, noShading);
  // Reuses the ball's own box, not the scratch one, so both sprites cover the same rectangle.
  CaptureSprite(BallLeft, BallTop, BallRight, BallBottom, BackgroundSprite);
  DrawBox(0, 25, 319, 33, 0, 0);
}

}  // namespace qv
