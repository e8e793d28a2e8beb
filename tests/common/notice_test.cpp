// The notice bar: the text in the shared glyphs, at the scale asked for,
// cut short where it does not fit.
#include "hosts/common/pictures/notice.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "hosts/common/pictures/notice_font.h"

namespace qv {
namespace {

// The ink dots of the bar's glyph cell `i` (scale 1), row after row.
std::vector<bool> Cell(const std::vector<std::uint32_t>& bar, int width, int i) {
  std::vector<bool> dots;
  for (int row = 0; row < 16; ++row)
    for (int dot = 0; dot < 8; ++dot) dots.push_back(bar[static_cast<std::size_t>(4 + row) * width + 8 + i * 8 + dot] == kNoticeInk);
  return dots;
}

std::vector<bool> Glyph(char c) {
  std::vector<bool> dots;
  for (int row = 0; row < 16; ++row)
    for (int dot = 0; dot < 8; ++dot) dots.push_back((NoticeGlyph(c)[row] & (0x80 >> dot)) != 0);
  return dots;
}

TEST(Notice, TheTextIsDrawnGlyphByGlyphAndCutShortWhereItDoesNotFit) {
  std::vector<std::uint32_t> bar;
  const int width = 8 * 2 + 8 * 10;  // room for ten glyphs
  DrawNotice("Saved: a-long-name.png", width, 1, bar);
  ASSERT_EQ(bar.size(), static_cast<std::size_t>(width * NoticeBarHeight(1)));
  const std::string shown = "Saved: ...";
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Cell(bar, width, i), Glyph(shown[static_cast<std::size_t>(i)])) << i;
  EXPECT_TRUE(std::all_of(bar.begin(), bar.end(), [](std::uint32_t p) { return p == kNoticeInk || p == kNoticeBackground; }));
  // Twice the scale: each dot a 2 x 2 block, the bar twice as high.
  std::vector<std::uint32_t> big;
  DrawNotice("S", 64, 2, big);
  EXPECT_EQ(big.size(), static_cast<std::size_t>(64 * NoticeBarHeight(2)));
  const std::vector<bool> s = Glyph('S');
  EXPECT_EQ(std::count(big.begin(), big.end(), kNoticeInk), 4 * std::count(s.begin(), s.end(), true));
  EXPECT_EQ(NoticeGlyph('\x01'), NoticeGlyph('?'));
}

}  // namespace
}  // namespace qv
