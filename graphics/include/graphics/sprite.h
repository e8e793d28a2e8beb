#pragma once

#include <cstdint>
#include <vector>

namespace qv {

// Element 0 the width, element 1 the height, then width x height pixel bytes
// from byte 4, row by row, two to an element (the left pixel in the low byte).
using SpriteImage = std::vector<std::int16_t>;

// Copies the rectangle (X1, Y1)..(X2, Y2) into Sprite, replacing whatever it
// held; more than 32,767 pixels is fatal error 9. Pixels off the screen are
// captured as 0.
void CaptureSprite(std::int16_t X1, std::int16_t Y1, std::int16_t X2, std::int16_t Y2, SpriteImage& Sprite);

// Mode 0: opaque; any other Mode: pixels of colour 0 leave the screen alone.
void PutSprite(std::int16_t X, std::int16_t Y, const SpriteImage& Sprite, std::int16_t Mode);

}  // namespace qv
