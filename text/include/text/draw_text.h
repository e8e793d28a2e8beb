#pragma once

#include <cstdint>
#include <string_view>

#include "text/char_set.h"

namespace qv {

// Draws text with the glyphs from (x, y); a line that would pass column 319
// goes on at x, H + 1 rows lower, and y is moved down with it. Codes below
// 33 draw as spaces; a code whose record is not wholly in the set is left
// out (its room kept), and pixels off the 320 x 200 screen are skipped.
void DrawText(std::string_view text, const GlyphArray& glyphs, const std::int16_t& stride, const std::int16_t& x,
              std::int16_t& y, const std::int16_t& colour);

}  // namespace qv
