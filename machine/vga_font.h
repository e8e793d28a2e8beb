// The 8 x 16 console font that the text mode draws with: 256 glyphs in
// code-page-437 order, 16 rows each, the top row first and the leftmost
// dot in the high bit.
#pragma once

#include <cstdint>

namespace qv {

extern const std::uint8_t kVgaFont8x16[256][16];

}  // namespace qv
