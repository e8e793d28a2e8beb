#include <gtest/gtest.h>

#include <ostream>

#include <vector>

#include "graphics/draw_box.h"
#include "graphics/frame_buffer.h"
#include "screen_fixture.h"

namespace qv::test {
namespace {

constexpr std::uint8_t kOld = 0xEE;  // what the screen held before the box

struct Rect {
  int x1, y1, x2, y2;
  std::uint8_t colour;
};

struct BoxCase {
  const char* name;
  std::int16_t x1, y1, x2, y2, colour, fill;
  std::vector<Rect> expected;  // painted in order over a screen of kOld
};
void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

class DrawBoxTest : public ScreenTest, public ::testing::WithParamInterface<BoxCase> {};
using BoxTest = ScreenTest;

// The drawing routines' one way to form an address: the frame buffer's far
// pointer plus 320 y + x in 32-bit arithmetic, so that an offset past either
// end of its word carries into (or borrows from) the segment word. A far
// pointer with its words swapped, a sum kept inside the segment, or a byte
// reached elsewhere than segment x 16 + offset fails here.
TEST_F(BoxTest, PixelAddressesCarryPastTheOffsetWordIntoTheSegment) {
  struct Case {
    std::int32_t x, y;
    std::uint16_t segment, offset;
  };
  const Case cases[] = {
      {0, 0, 0xA000, 0x0000},     {319, 199, 0xA000, 0xF9FF},  // the screen's corners
      {0, 204, 0xA000, 0xFF00},   {0, 205, 0xA001, 0x0040},   // past the offset word: the segment carries
      {-1, 0, 0x9FFF, 0xFFFF},    {0, -1, 0x9FFF, 0xFEC0},    // before it: the segment borrows
  };
  for (const Case& c : cases) {
    const FarPointer p = PixelAddress(c.x, c.y);
    EXPECT_EQ(SegmentOf(p), c.segment) << c.x << "," << c.y;
    EXPECT_EQ(OffsetOf(p), c.offset) << c.x << "," << c.y;
    // What the program's services reach through it.
    PokeByte(p, 0x5A);
    EXPECT_EQ(PeekByte(static_cast<std::uint16_t>(LinearAddress(c.segment, c.offset) >> 4),
                       static_cast<std::uint16_t>(LinearAddress(c.segment, c.offset) & 0xF)),
              0x5A)
        << c.x << "," << c.y;
    PokeByte(p, 0);
  }
}

TEST_P(DrawBoxTest, PaintsExactlyTheExpectedPixels) {
  const BoxCase& c = GetParam();
  Fill(kOld);
  DrawBox(c.x1, c.y1, c.x2, c.y2, c.colour, c.fill);

  std::vector<std::uint8_t> want(kScreenBytes, kOld);
  for (const Rect& r : c.expected)
    for (int y = r.y1; y <= r.y2; ++y)
      for (int x = r.x1; x <= r.x2; ++x) want[static_cast<std::size_t>(320 * y + x)] = r.colour;
  const std::vector<std::uint8_t> got = Screen();
  for (std::size_t i = 0; i < want.size(); ++i)
    ASSERT_EQ(got[i], want[i]) << "pixel (" << i % 320 << ", " << i / 320 << ")";
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, DrawBoxTest,
    ::testing::Values(
        // The wall: outline only, interior kept (764 pixels).
        BoxCase{"Wall", 49, 19, 270, 180, 4, -1,
                {{49, 19, 270, 19, 4}, {49, 180, 270, 180, 4}, {49, 19, 49, 180, 4}, {270, 19, 270, 180, 4}}},
        BoxCase{"BlankBand", 0, 25, 319, 33, 0, 0, {{0, 25, 319, 33, 0}}},
        BoxCase{"RingAroundFill", 10, 10, 14, 14, 7, 3, {{10, 10, 14, 14, 7}, {11, 11, 13, 13, 3}}},
        BoxCase{"OneColumn", 50, 50, 50, 60, 5, 9, {{50, 50, 50, 60, 5}}},
        BoxCase{"TwoColumns", 50, 50, 51, 60, 5, 9, {{50, 50, 51, 60, 5}}},
        BoxCase{"OneRow", 50, 50, 60, 50, 5, 9, {{50, 50, 60, 50, 5}}},
        BoxCase{"TwoRows", 50, 50, 60, 51, 5, 9, {{50, 50, 60, 51, 5}}},
        // X2 < X1: no horizontal edges, no fill; columns X1 and X2 for H rows.
        BoxCase{"ColumnsSwapped", 60, 50, 50, 55, 5, 9, {{60, 50, 60, 55, 5}, {50, 50, 50, 55, 5}}},
        // Y2 < Y1: only the top and bottom edges, on rows Y1 and Y2.
        BoxCase{"RowsSwapped", 50, 60, 55, 50, 5, 9, {{50, 60, 55, 60, 5}, {50, 50, 55, 50, 5}}},
        // Only the low 8 bits of either colour are written.
        BoxCase{"ColourLowBits", 100, 100, 104, 103, 260, 300, {{100, 100, 104, 103, 4}, {101, 101, 103, 102, 44}}},
        BoxCase{"NegativeColour", 0, 0, 2, 2, -1, -1, {{0, 0, 2, 2, 255}, {1, 1, 1, 1, kOld}}},
        // Full screen outline: the corners of the screen are reachable.
        BoxCase{"WholeScreen", 0, 0, 319, 199, 1, 2, {{0, 0, 319, 199, 1}, {1, 1, 318, 198, 2}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoxTest, WallSetsSevenHundredSixtyFourPixels) {
  DrawBox(49, 19, 270, 180, 4, -1);
  EXPECT_EQ(Count(4), 764);
}

// A box reaching past the screen draws its visible part and nothing else:
// no byte outside the frame buffer changes.
TEST_F(BoxTest, PixelsOffTheScreenAreSkipped) {
  const auto before = OutsideScreen();
  DrawBox(-5, -5, 324, 204, 7, 8);
  EXPECT_EQ(OutsideScreen(), before);
  EXPECT_EQ(Count(8), 64000);  // every visible pixel is interior
  DrawBox(310, 190, 330, 210, 9, -1);
  EXPECT_EQ(OutsideScreen(), before);
  EXPECT_EQ(Pixel(310, 190), 9);
  EXPECT_EQ(Pixel(319, 190), 9);
  EXPECT_EQ(Pixel(310, 199), 9);
  EXPECT_EQ(Pixel(311, 191), 8);
}

// Every pixel costs a display-memory access in emulated time.
TEST_F(BoxTest, EveryPixelWriteCostsEmulatedTime) {
  const auto start = pc().Now();
  DrawBox(0, 8, 319, 16, 0, 0);
  // Two edges of 320, two of 9 and 7 rows of 318 inside.
  const std::uint64_t elapsed = pc().Now() - start;
  EXPECT_EQ(elapsed, (2 * 320 + 2 * 9 + 7 * 318) * DisplayByteCost());
}

}  // namespace
}  // namespace qv::test
