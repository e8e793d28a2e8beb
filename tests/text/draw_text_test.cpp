#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "../graphics/screen_fixture.h"
#include "text/draw_text.h"

namespace qv::test {
namespace {

// A glyph set of `count` records of W x H, built the way the loader lays
// out a file: record g's pixel bytes come from ink(g, column, row).
template <class Ink>
GlyphArray MakeSet(int w, int h, int count, Ink ink, std::int16_t* stride) {
  *stride = static_cast<std::int16_t>((w * h + 1) / 2 + 2);
  std::vector<std::uint8_t> bytes;
  for (int g = 0; g < count; ++g) {
    bytes.push_back(static_cast<std::uint8_t>(8 * w));
    bytes.push_back(static_cast<std::uint8_t>((8 * w) >> 8));
    bytes.push_back(static_cast<std::uint8_t>(h));
    bytes.push_back(0);
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) bytes.push_back(ink(g, c, r) ? 1 : 0);
    if ((w * h) % 2) bytes.push_back(0);
  }
  GlyphArray set(bytes.size() / 2 + 1, 0);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    set[i / 2] = static_cast<std::int16_t>(static_cast<std::uint16_t>(set[i / 2]) | (bytes[i] << (8 * (i % 2))));
  return set;
}

class DrawTextTest : public ScreenTest {
 protected:
  DrawTextTest() { solid = MakeSet(8, 8, 94, [](int, int, int) { return true; }, &solidStride); }

  // Where glyphs stand on a row: the left column of every run of ink.
  std::vector<int> GlyphColumns(int y) {
    std::vector<int> columns;
    for (int x = 0; x < 320; ++x)
      if (Pixel(x, y) != 0 && (x == 0 || Pixel(x - 1, y) == 0)) columns.push_back(x);
    return columns;
  }

  GlyphArray solid;
  std::int16_t solidStride = 0;
};

std::vector<int> Every9(int from, int count) {
  std::vector<int> v;
  for (int i = 0; i < count; ++i) v.push_back(from + 9 * i);
  return v;
}

struct WrapCase {
  const char* name;
  std::int16_t x;
  std::string text;
  std::vector<int> firstLine, secondLine;  // glyph columns on rows y and y + 9
};
void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }

class WrapTest : public DrawTextTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(WrapTest, BreaksBeforeTheGlyphThatWouldReachColumn319) {
  const WrapCase& c = GetParam();
  std::int16_t y = 20;
  DrawText(c.text, solid, solidStride, c.x, y, 15);
  EXPECT_EQ(y, 29);
  EXPECT_EQ(GlyphColumns(20), c.firstLine);
  EXPECT_EQ(GlyphColumns(27), c.firstLine);   // a glyph's last row
  EXPECT_EQ(GlyphColumns(28), std::vector<int>{});  // the empty row between lines
  EXPECT_EQ(GlyphColumns(29), c.secondLine);
  EXPECT_EQ(Count(15), 64 * static_cast<int>(c.firstLine.size() + c.secondLine.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, WrapTest,
    ::testing::Values(
        // 35 glyphs fit (the last at 306); the 36th starts the next line.
        WrapCase{"FromColumn0", 0, std::string(36, '!'), Every9(0, 35), {0}},
        // From 6 the 35th glyph would end on 319: it moves down too.
        WrapCase{"FromColumn6", 6, std::string(35, '!'), Every9(6, 34), {6}},
        // A space at the edge breaks the line too; the next line starts 5 in.
        WrapCase{"SpaceAtTheEdge", 0, std::string(35, '!') + " !", Every9(0, 35), {5}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DrawTextTest, SpacesAndControlCodesAdvanceHalfAGlyphAndDrawNothing) {
  std::int16_t y = 0;
  DrawText("! !\r!\n!\x01!", solid, solidStride, 0, y, 15);
  EXPECT_EQ(y, 0);  // no line break
  EXPECT_EQ(GlyphColumns(0), (std::vector<int>{0, 14, 28, 42, 56}));
}

TEST_F(DrawTextTest, CodeSelectsItsRecord) {
  // Record g has ink at one pixel only: column g % 8 of row g / 8 % 8.
  std::int16_t stride = 0;
  const GlyphArray set = MakeSet(8, 8, 94, [](int g, int c, int r) { return c == g % 8 && r == g / 8 % 8; }, &stride);
  std::int16_t y = 0;
  DrawText("!A~", set, stride, 0, y, 3);
  EXPECT_EQ(Count(3), 3);
  EXPECT_EQ(Pixel(0, 0), 3);           // "!" record 0
  EXPECT_EQ(Pixel(9 + 0, 4), 3);       // "A" record 32
  EXPECT_EQ(Pixel(18 + 5, 3), 3);      // "~" record 93
}

// Only ink is written: the picture underneath shows between the strokes,
// and old text keeps its strokes where the new glyph has background.
TEST_F(DrawTextTest, BackgroundPixelsLeaveTheScreenAlone) {
  std::int16_t stride = 0;
  const GlyphArray diagonal = MakeSet(8, 8, 94, [](int, int c, int r) { return c == r; }, &stride);
  Fill(77);
  std::int16_t y = 50;
  DrawText("!", solid, solidStride, 100, y, 1);
  DrawText("!", diagonal, stride, 100, y, 2);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) EXPECT_EQ(Pixel(100 + c, 50 + r), c == r ? 2 : 1);
  EXPECT_EQ(Pixel(108, 50), 77);
  EXPECT_EQ(Count(77), 64000 - 64);
}

TEST_F(DrawTextTest, ColourKeepsItsLowEightBits) {
  for (const auto& [colour, index] : {std::pair{270, 14}, std::pair{-1, 255}, std::pair{256, 0}}) {
    Fill(9);
    std::int16_t y = 0;
    DrawText("!", solid, solidStride, 0, y, static_cast<std::int16_t>(colour));
    EXPECT_EQ(Pixel(0, 0), index) << colour;
  }
}

TEST_F(DrawTextTest, EveryLineBreakMovesYDownOneLine) {
  std::int16_t y = 3;
  DrawText(std::string(71, '!'), solid, solidStride, 0, y, 15);
  EXPECT_EQ(y, 3 + 2 * 9);
  EXPECT_EQ(GlyphColumns(21), std::vector<int>{0});
}

// The size of record 0 holds for every glyph; the others' words are ignored.
TEST_F(DrawTextTest, OnlyRecordZeroGivesTheGlyphSize) {
  GlyphArray set = solid;
  set[solidStride] = 8 * 3;   // record 1 claims 3 x 2
  set[solidStride + 1] = 2;
  std::int16_t y = 0;
  DrawText("\"", set, solidStride, 0, y, 15);
  EXPECT_EQ(Count(15), 64);
}

// With W = 0 nothing is drawn and the pen moves one column per character:
// the 321st character is the first past column 319. With H = 0 a line
// break moves y by one row.
TEST_F(DrawTextTest, ZeroSizedGlyphsDrawNothingButThePenMoves) {
  std::int16_t stride = 0;
  const GlyphArray narrow = MakeSet(0, 8, 94, [](int, int, int) { return true; }, &stride);
  std::int16_t y = 0;
  DrawText(std::string(320, '!'), narrow, stride, 0, y, 15);
  EXPECT_EQ(y, 0);
  DrawText(std::string(321, '!'), narrow, stride, 0, y, 15);
  EXPECT_EQ(y, 9);

  const GlyphArray flat = MakeSet(8, 0, 94, [](int, int, int) { return true; }, &stride);
  y = 0;
  DrawText(std::string(36, '!'), flat, stride, 0, y, 15);
  EXPECT_EQ(y, 1);
  EXPECT_EQ(Count(15), 0);
}

// A code whose record is not (wholly) in the set is left out, its place
// kept; pixels off the screen are skipped; nothing but the frame buffer is
// ever written.
TEST_F(DrawTextTest, MissingRecordsAndOffScreenPixelsAreSkipped) {
  std::int16_t stride = 0;
  GlyphArray partial = MakeSet(8, 8, 3, [](int, int, int) { return true; }, &stride);
  partial.resize(static_cast<std::size_t>(2 * stride + 10));  // record 2 ("#") cut off after 16 pixel bytes
  const auto before = OutsideScreen();
  std::int16_t y = 0;
  DrawText("!\"#\xFF!", partial, stride, 0, y, 15);
  EXPECT_EQ(GlyphColumns(0), (std::vector<int>{0, 9, 36}));

  Fill(0);
  y = 196;
  DrawText("!!", solid, solidStride, -4, y, 15);
  EXPECT_EQ(Count(15), 4 * 4 + 8 * 4);
  y = 0;
  DrawText("!", solid, solidStride, 316, y, 15);  // breaks, and starts at 316 again
  EXPECT_EQ(y, 9);
  EXPECT_EQ(Pixel(319, 9), 15);
  EXPECT_EQ(OutsideScreen(), before);

  // A nonsense stride: record 0 stays where it is, a record the stride puts
  // before the set is left out, and nothing outside the set is read.
  Fill(0);
  y = 0;
  DrawText("!\"", solid, static_cast<std::int16_t>(-34), 0, y, 15);
  EXPECT_EQ(GlyphColumns(0), std::vector<int>{0});
  EXPECT_EQ(Count(15), 64);
  // A set too short to hold a height: nothing to draw with, nothing moves.
  Fill(0);
  DrawText(std::string(40, '!'), GlyphArray{64}, solidStride, 0, y, 15);
  EXPECT_EQ(Count(15), 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(OutsideScreen(), before);
}

}  // namespace
}  // namespace qv::test
