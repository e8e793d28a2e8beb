/*
 * Paints a one-line message bar into a caller's pixel buffer, with 8 by 16 dot glyphs whose dots
 * become scale by scale squares.
 */
#include "hosts/common/pictures/notice.h"

#include <algorithm>
#include <string>

#include "hosts/common/pictures/notice_font.h"

namespace qv {

// Whole steps only: an area 1080 high gives 2, and anything below 960 gives 1.
int NoticeScale(int areaHeight) { return std::max(1, areaHeight / 480); }

void DrawNotice(std::string_view text, int width, int scale, std::vector<std::uint32_t>& out) {
  // Without these clamps a negative width would wrap in the buffer size and a zero scale would
  // divide by zero below.
  width = std::max(width, 0);
  scale = std::max(scale, 1);
  const int height = NoticeBarHeight(scale);
  out.assign(static_cast<std::size_t>(width) * height, kNoticeBackground);
  const int margin = 8 * scale, glyphW = 8 * scale;
  // At width 100 and scale 1 this is (100 - 16) / 8 = 10 characters, so a longer text shows its
  // first 7 and three dots. With room for fewer than three it is simply cut.
  const int fits = std::max(0, (width - 2 * margin) / glyphW);
  std::string shown(text.substr(0, static_cast<std::size_t>(fits)));
  if (text.size() > static_cast<std::size_t>(fits) && fits >= 3) shown.replace(static_cast<std::size_t>(fits) - 3, 3, "...");
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const std::uint8_t* rows = NoticeGlyph(shown[i]);
    // Glyph rows end at 20 * scale, so the bar must be at least that high or the writes below
    // leave the buffer.
    const int x0 = margin + static_cast<int>(i) * glyphW, y0 = 4 * scale;
    for (int row = 0; row < 16; ++row)
      for (int dot = 0; dot < 8; ++dot) {
        if (!(rows[row] & (0x80 >> dot))) continue;
        for (int sy = 0; sy < scale; ++sy) {
          std::uint32_t* line = &out[static_cast<std::size_t>(y0 + row * scale + sy) * width + x0 + dot * scale];
          std::fill(line, line + scale, kNoticeInk);
        }
      }
  }
}

}  // namespace qv
