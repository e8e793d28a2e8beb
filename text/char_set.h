#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace qv {

// The character-set file's bytes as 16-bit elements: element 0 is 8 x the
// glyph width, element 1 the glyph height, records of GlyphStride elements
// from element 0 for the codes 33, 34, ...
using GlyphSet = std::vector<std::int16_t>;

void LoadCharSet(std::string_view name, std::int16_t& stride, GlyphSet& glyphs);

}  // namespace qv
