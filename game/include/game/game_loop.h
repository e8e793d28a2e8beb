#pragma once

#include <cstdint>
#include <string>

#include "graphics/sprite.h"
#include "text/char_set.h"

namespace qv {

// " 137" for 137, "-5" for -5: the score lines' form of a number.
std::string DecimalText(std::int16_t n);

// Draws the walls once, then plays games until the player answers N to
// "Play again? Y/N: ". The best score lasts for the whole call.
void PlayGame(const GlyphArray& GlyphSet, const std::int16_t& GlyphStride, const SpriteImage& BallSprite,
              const SpriteImage& BackgroundSprite);

}  // namespace qv
