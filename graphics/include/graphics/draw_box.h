#pragma once

#include <cstdint>

namespace qv {

// Outline from (X1, Y1) to (X2, Y2), both corners inclusive, in Colour;
// the interior in Fill when Fill >= 0, left alone when it is negative. Only
// the low 8 bits of either colour are written; corners are not reordered,
// and pixels off the 320 x 200 screen are skipped.
void DrawBox(std::int16_t X1, std::int16_t Y1, std::int16_t X2, std::int16_t Y2, std::int16_t Colour, std::int16_t Fill);

}  // namespace qv
