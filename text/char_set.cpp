#include "text/char_set.h"
namespace qv {
void LoadCharSet(std::string_view, std::int16_t& stride, GlyphSet& glyphs) { glyphs.assign(2, 0); stride = 2; }
}
