#include "text/draw_text.h"

#include <bit>

#include "machine/fatal_errors.h"
#include "graphics/frame_buffer.h"
#include "machine/services.h"

namespace qv {
namespace {

// Glyph pixel bytes are read through a byte view of the 16-bit elements,
// which keeps them in file order only on a little-endian host.
static_assert(std::endian::native == std::endian::little, "glyph pixel bytes assume a little-endian host");

constexpr int kFirstGlyphCode = 33;  // record 0 is "!"; lower codes draw as spaces

}  // namespace

void DrawText(std::string_view text, const GlyphArray& glyphs, const std::int16_t& stride, const std::int16_t& x,
              std::int16_t& y, const std::int16_t& colour) {
  if (glyphs.size() < 2) return;  // no width and height to draw with
  const std::int32_t W = glyphs[0] / 8;
  const std::int32_t H = glyphs[1];
  const auto ink = static_cast<std::uint8_t>(colour);  // the low 8 bits
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(glyphs.data());
  const std::int64_t setBytes = static_cast<std::int64_t>(glyphs.size()) * 2;
  const std::int64_t glyphBytes = std::int64_t{W} * H;

  std::int32_t p = x;  // the pen column
  for (const char ch : text) {
    const auto code = static_cast<std::uint8_t>(ch);
    // The test uses 319, so a glyph ending on the last column goes to the
    // next line too; spaces break the line all the same.
    if (p + W > kFrameWidth - 1) {
      p = x;
      y = Int16OrOverflow(std::int32_t{y} + H + 1, kPlaceDrawText, "a text row");
    }
    if (code < kFirstGlyphCode) {
      p += W / 2 + 1;
      continue;
    }

    // Record g starts at element g x stride, its pixel bytes 4 bytes in. A
    // character whose pixel bytes are not all in the set is left out.
    const std::int64_t first = (std::int64_t{code - kFirstGlyphCode} * stride + 2) * 2;
    if (W > 0 && H > 0 && first >= 0 && first + glyphBytes <= setBytes) {
      const std::uint8_t* in = bytes + first;
      for (std::int32_t row = 0; row < H; ++row) {
        const std::int32_t screenY = y + row;
        FrameCursor = PixelAddress(p, screenY);
        for (std::int32_t column = 0; column < W; ++column, ++FrameCursor)
          if (*in++ != 0 && OnScreen(p + column, screenY)) PokeByte(FrameCursor, ink);
      }
    }
    p += W + 1;
  }
}

}  // namespace qv
