#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace qv {

// The character-set file's bytes as 16-bit elements: element 0 is 8 x the
// glyph width, element 1 the glyph height, records of GlyphStride elements
// from element 0 for the codes 33, 34, ...
using GlyphArray = std::vector<std::int16_t>;

// Reads the whole file into glyphs and sets stride from the first glyph's
// size. A file that cannot serve as a character set (shorter than 4 or
// longer than 65,533 bytes, a first glyph of negative size, larger than the
// screen or than 32,766 pixels, or cut short) is refused with fatal error 5
// and a report that says why.
void LoadCharSet(std::string_view name, std::int16_t& stride, GlyphArray& glyphs);

}  // namespace qv
