#pragma once

#include "graphics/sprite.h"
#include "text/char_set.h"

namespace qv {

// Shows a shaded disc and asks whether it looks like a circle, correcting
// AspectRatio on a no until the answer is yes; then copies the accepted disc
// into BallSprite and the black rectangle left behind into BackgroundSprite.
// Leaves only the title on the screen.
void CalibrateCircle(const GlyphArray& GlyphSet, const std::int16_t& GlyphStride, SpriteImage& BallSprite,
                     SpriteImage& BackgroundSprite);

}  // namespace qv
