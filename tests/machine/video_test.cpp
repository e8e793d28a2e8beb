// Video mode sets and the picture each mode shows.
#include <gtest/gtest.h>

#include "machine/bios_data.h"
#include "dac.h"
#include "display.h"
#include "machine/picture.h"
#include "pc_fixture.h"

namespace qv::test {
namespace {

using VideoModes = PcTest;

// Dirties memory and palette so that a test can tell a real reset from state that was clean all
// along. The step of 97 is odd, so the marks fall on even and odd addresses alike, reaching both
// characters and attributes in text memory.
void Scribble(Machine& pc) {
  MachineState& st = StateOf(pc);
  for (std::uint32_t a = 0xA0000; a < 0xC0000; a += 97) st.memory.At(a) = 0x5B;
  st.dac.entries[0] = {1, 2, 3};
  st.dac.entries[200] = {4, 5, 6};
}

TEST_F(VideoModes, Mode13ClearsTheFrameBufferAndLoadsTheDefaultPalette) {
  Scribble(pc);
  SetVideoMode(0x13);
  EXPECT_EQ(st.video.mode, 0x13);
  EXPECT_EQ(PeekByte(0x0040, 0x0049), 0x13);
  // 64000 is 320 x 200, one byte per pixel; the rest of the scribbled range is not checked.
  for (std::uint32_t a = 0xA0000; a < 0xA0000 + 64000; ++a) ASSERT_EQ(st.memory.At(a), 0) << std::hex << a;
  const auto& palette = DefaultVgaPalette();
  for (int i = 0; i < 256; ++i) {
    const Rgb6 e = palette[i];
    ASSERT_EQ(st.dac.entries[i], (std::array<std::uint8_t, 3>{e.r, e.g, e.b})) << "entry " << i;
  }
  // Landmarks of the standard palette.
  using C = std::array<std::uint8_t, 3>;
  // The loop above only shows that the DAC agrees with DefaultVgaPalette(); these fixed values
  // check that table itself, in 6-bit levels from 0 to 63.
  const std::pair<int, C> landmarks[] = {{0, {0, 0, 0}},     {1, {0, 0, 42}},    {6, {42, 21, 0}},  {7, {42, 42, 42}},
                                         {15, {63, 63, 63}}, {16, {0, 0, 0}},    {31, {63, 63, 63}}, {32, {0, 0, 63}},
                                         {40, {63, 0, 0}},   {48, {0, 63, 0}},   {248, {0, 0, 0}},  {255, {0, 0, 0}}};
  for (const auto& [i, c] : landmarks) {
    const Rgb6 e = palette[i];
    EXPECT_EQ((C{e.r, e.g, e.b}), c) << "entry " << i;
  }
}

TEST_F(VideoModes, TextModeClearsToSpacesInSevenOnZeroWithTheCursorHome) {
  // Leaves another mode, other colours and dirty memory behind, so that each expectation below
  // depends on what SetVideoMode(3) resets.
  SetVideoMode(0x13);
  ConsoleColours(5, 7);
  Scribble(pc);
  SetVideoMode(3);
  EXPECT_EQ(st.video.mode, 3);
  for (int r = 1; r <= kTextRows; ++r)
    for (int c = 1; c <= kTextColumns; ++c) {
      ASSERT_EQ(CharAt(r, c), ' ');
      ASSERT_EQ(AttributeAt(r, c), 0x07);
    }
  EXPECT_EQ(BiosCursor(), (std::pair{1, 1}));
  ConsolePrint("x");
  EXPECT_EQ(AttributeAt(1, 1), 0x07) << "the colours are back to 7 on 0";
}

TEST_F(VideoModes, OnlyThreeModesExistAnyOtherIsFatalError5) {
  // 0x93 is 0x13 with bit 7 set, so the mode number must match whole, without masking. The refused
  // call must also leave mode 3 in place.
  for (std::int16_t mode : {0, 1, 2, 4, 0x0D, 0x11, 0x14, 0x93, -1}) {
    ::testing::internal::CaptureStderr();
    const ProgramStop stop = StopOf([&] { SetVideoMode(mode); });
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(stop.status, 0) << "mode " << mode;
    EXPECT_NE(err.find("Error 5 at pgm-ctr:"), std::string::npos) << err;
    EXPECT_EQ(st.video.mode, 3);
  }
}

struct PictureCase {
  std::int16_t mode;
  int width, height;
};

TEST_F(VideoModes, PictureSizeFollowsTheMode) {
  // 720 x 400 is 80 x 25 cells of 9 x 16 dots. Mode 3 comes again last because the same Picture is
  // reused and must shrink from 307200 pixels to 288000.
  const PictureCase cases[] = {{3, 720, 400}, {0x13, 320, 200}, {0x12, 640, 480}, {3, 720, 400}};
  Picture picture;
  for (const auto& c : cases) {
    SetVideoMode(c.mode);
    RenderDisplay(st, picture, true);
    EXPECT_EQ(picture.width, c.width) << "mode " << c.mode;
    EXPECT_EQ(picture.height, c.height) << "mode " << c.mode;
    EXPECT_EQ(picture.pixels.size(), static_cast<std::size_t>(c.width) * c.height);
  }
}

TEST_F(VideoModes, Mode12ShowsBlack) {
  SetVideoMode(0x12);
  // Scribbling after the mode set makes entry 0 non-black too, so black here cannot come from
  // cleared memory or from the palette.
  Scribble(pc);
  Picture picture;
  RenderDisplay(st, picture, true);
  for (std::uint32_t p : picture.pixels) ASSERT_EQ(p, 0u);
}

TEST_F(VideoModes, Mode13ShowsEachByteThroughTheDac) {
  SetVideoMode(0x13);
  PortOut(kDacWriteIndexPort, 200);
  // The index moves on by itself after three bytes. Levels widen to 8 bits as v << 2 | v >> 4: 42
  // gives 168 + 2 = 0xAA, and 32 gives 128 + 2 = 0x82.
  for (std::uint8_t v : {63, 42, 0, 1, 21, 32}) PortOut(kDacDataPort, v);  // entries 200 and 201
  PokeByte(0xA000, 3 * 320 + 5, 200);
  PokeByte(0xA000, 199 * 320 + 319, 201);
  Picture picture;
  RenderDisplay(st, picture, false);
  EXPECT_EQ(picture.pixels[3 * 320 + 5], 0xFFAA00u);
  EXPECT_EQ(picture.pixels[199 * 320 + 319], 0x045582u);
  EXPECT_EQ(picture.pixels[0], 0x000000u);
}

// A text cell's pixels, 9 x 16.
std::vector<std::uint32_t> CellPixels(const Picture& p, int row, int column) {
  std::vector<std::uint32_t> out;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 9; ++x) out.push_back(p.pixels[static_cast<std::size_t>((row - 1) * 16 + y) * p.width + (column - 1) * 9 + x]);
  return out;
}

TEST_F(VideoModes, TextCellsShowTheAttributeColoursAndTheCursor) {
  // Low four bits foreground, next three background; the top bit (blink) changes nothing.
  struct Case {
    std::uint8_t attribute;
    std::uint32_t background, foreground;
  };
  // 0xD5 has background bits 101 and foreground 0101, both colour 5, so its cursor cannot be told
  // from the cell.
  const Case cases[] = {
      {0x07, 0x000000, 0xAAAAAA}, {0x75, 0xAAAAAA, 0xAA00AA}, {0x57, 0xAA00AA, 0xAAAAAA},
      {0x1E, 0x0000AA, 0xFFFF55}, {0xD5, 0xAA00AA, 0xAA00AA}, {0x6F, 0xAA5500, 0xFFFFFF},
  };
  Picture picture;
  for (const auto& c : cases) {
    // TextCellAddress counts from 0 and ConsoleLocate from 1, so both mean the same cell. A space
    // has no glyph dots, which leaves the cursor as the only foreground.
    st.memory.At(TextCellAddress(4, 9)) = ' ';
    st.memory.At(TextCellAddress(4, 9) + 1) = c.attribute;
    ConsoleLocate(5, 10);
    RenderDisplay(st, picture, false);
    for (std::uint32_t p : CellPixels(picture, 5, 10)) ASSERT_EQ(p, c.background) << "attribute " << std::hex << int{c.attribute};
    // The cursor: the cell's two underline rows in its foreground colour.
    RenderDisplay(st, picture, true);
    const auto cell = CellPixels(picture, 5, 10);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 9; ++x)
        ASSERT_EQ(cell[y * 9 + x], (y == 13 || y == 14) ? c.foreground : c.background)
            << "attribute " << std::hex << int{c.attribute} << " dot " << std::dec << x << "," << y;
  }
}

}  // namespace
}  // namespace qv::test
