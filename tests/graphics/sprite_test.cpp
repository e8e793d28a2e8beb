/*
 * Checks sprite capture and placement against the emulated frame buffer. A test paints the screen,
 * captures a rectangle with CaptureSprite, then compares the sprite's bytes with the screen or
 * draws it with PutSprite and looks at the pixels. The layout relied on is width in element 0,
 * height in element 1, then the pixels row by row from byte 4. Calls that must be refused run
 * inside FatalReport, so the test can go on and inspect what they left.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "graphics/sprite.h"
#include "screen_fixture.h"

namespace qv::test {
namespace {

class SpriteTest : public ScreenTest {
 protected:
  // A screen with no zero pixel, different at every place.
  void Pattern() {
    // The remainder plus 1 lies in 1 to 255, so a 0 in a sprite captured from this screen marks a
    // spare byte or a place off the screen.
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) SetPixel(x, y, static_cast<std::uint8_t>(((x * 7 + y * 13) % 255) + 1));
  }
  // Two bytes share an element, low byte first: an element 2 of 0x0201 gives 1 for byte 4 and 2
  // for byte 5.
  static std::uint8_t Byte(const SpriteImage& s, std::size_t i) {
    const auto element = static_cast<std::uint16_t>(s[i / 2]);
    return static_cast<std::uint8_t>(i % 2 ? element >> 8 : element);
  }
};

struct CaptureCase {
  int x1, y1, x2, y2;
  // Half the pixel count, rounded down, plus 3: one pixel gives 3 and 2 x 2 pixels give 5. An odd
  // count leaves one spare byte, an even count two.
  std::size_t elements;  // N + 1
};
void PrintTo(const CaptureCase& c, std::ostream* os) { *os << "(" << c.x1 << ", " << c.y1 << ") to (" << c.x2 << ", " << c.y2 << ")"; }

class CaptureSizeTest : public SpriteTest, public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(CaptureSizeTest, HoldsWidthHeightPixelsAndZeroSpareBytes) {
  const CaptureCase& c = GetParam();
  Pattern();
  SpriteImage sprite{7, 7, 7, 7, 7, 7, 7, 7, 7, 7};  // an old capture's leftovers
  CaptureSprite(static_cast<std::int16_t>(c.x1), static_cast<std::int16_t>(c.y1), static_cast<std::int16_t>(c.x2),
                static_cast<std::int16_t>(c.y2), sprite);
  const int w = c.x2 - c.x1 + 1, h = c.y2 - c.y1 + 1;
  // A wrong size must end the test here, since the pixel loop below is bounded by the rectangle
  // and not by the sprite's length.
  ASSERT_EQ(sprite.size(), c.elements);
  EXPECT_EQ(sprite[0], w);
  EXPECT_EQ(sprite[1], h);
  std::size_t i = 4;
  for (int y = c.y1; y <= c.y2; ++y)
    for (int x = c.x1; x <= c.x2; ++x, ++i) ASSERT_EQ(Byte(sprite, i), Pixel(x, y)) << "pixel (" << x << ", " << y << ")";
  for (; i < 2 * sprite.size(); ++i) EXPECT_EQ(Byte(sprite, i), 0) << "spare byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Sizes, CaptureSizeTest,
                         ::testing::Values(CaptureCase{90, 92, 110, 108, 181},  // 21 x 17: 2 spare bytes
                                           CaptureCase{90, 90, 110, 110, 223},  // 21 x 21: 1 spare byte
                                           CaptureCase{5, 5, 5, 5, 3},          // one pixel in byte 4, byte 5 spare
                                           CaptureCase{0, 0, 253, 128, 16386},  // 32,766 pixels: the largest even count
                                           CaptureCase{318, 198, 319, 199, 5}));

TEST_F(SpriteTest, OpaquePutCopiesEveryPixelZerosIncluded) {
  Pattern();
  for (int y = 20; y < 25; ++y)
    for (int x = 30; x < 36; ++x) SetPixel(x, y, (x + y) % 2 ? 0 : 40);
  SpriteImage sprite;
  CaptureSprite(30, 20, 35, 24, sprite);
  const auto before = Screen();

  PutSprite(30, 20, sprite, 0);  // back where it came from: nothing changes
  EXPECT_EQ(Screen(), before);

  PutSprite(200, 150, sprite, 0);
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 6; ++c) EXPECT_EQ(Pixel(200 + c, 150 + r), Pixel(30 + c, 20 + r));
  // A seventh column would have put 3 here, the value at (36, 20), over the pattern's own 78.
  EXPECT_NE(Pixel(206, 150), Pixel(36, 20));  // nothing past the sprite's right edge
}

TEST_F(SpriteTest, AnyNonZeroModeLeavesTheScreenWhereTheSpriteHoldsZero) {
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) SetPixel(x, y, (x == y) ? 0 : static_cast<std::uint8_t>(10 + x + 4 * y));
  SpriteImage sprite;
  CaptureSprite(0, 0, 3, 2, sprite);
  for (const std::int16_t mode : {1, -7}) {
    Fill(99);
    PutSprite(100, 50, sprite, mode);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x)
        EXPECT_EQ(Pixel(100 + x, 50 + y), x == y ? 99 : 10 + x + 4 * y) << "mode " << mode << " (" << x << ", " << y << ")";
    // Three of the 4 x 3 pixels, those on the diagonal, are 0, so nine are drawn.
    EXPECT_EQ(Count(99), 64000 - 9);
  }
}

TEST_F(SpriteTest, RecaptureReplacesSizeAndContents) {
  Pattern();
  SpriteImage sprite;
  CaptureSprite(90, 90, 110, 110, sprite);
  CaptureSprite(10, 10, 12, 11, sprite);
  ASSERT_EQ(sprite.size(), 6u);  // 3 x 2 pixels: N = 5
  EXPECT_EQ(sprite[0], 3);
  EXPECT_EQ(sprite[1], 2);
  EXPECT_EQ(Byte(sprite, 4), Pixel(10, 10));
  EXPECT_EQ(Byte(sprite, 9), Pixel(12, 11));
  EXPECT_EQ(Byte(sprite, 10), 0);
  EXPECT_EQ(Byte(sprite, 11), 0);
}

TEST_F(SpriteTest, SpriteNeverCapturedDrawsNothing) {
  Pattern();
  const auto before = Screen();
  // An unmoved clock shows more than an unchanged screen: display memory was not even accessed at
  // a cost.
  const auto start = pc().Now();
  PutSprite(10, 10, SpriteImage{0, 0}, 0);
  PutSprite(10, 10, SpriteImage{}, 0);
  EXPECT_EQ(Screen(), before);
  EXPECT_EQ(pc().Now(), start);
}

// More than 32,767 pixels cannot be captured: fatal error 9, with the old
// contents already gone.
TEST_F(SpriteTest, OversizedCaptureIsFatalErrorNine) {
  // 256 x 128 is 32,768 pixels, one too many; the second corner asks for the whole screen.
  for (const auto& corner : {std::pair<std::int16_t, std::int16_t>{255, 127}, {319, 199}}) {
    SpriteImage sprite{3, 1, 5, 6, 0};
    const std::string report = FatalReport([&] { CaptureSprite(0, 0, corner.first, corner.second, sprite); });
    EXPECT_TRUE(HasCode(report, 9)) << report;
    EXPECT_NE(report.find("32,767"), std::string::npos) << report;
    EXPECT_TRUE(sprite.empty());
  }
}

TEST_F(SpriteTest, SpriteShorterThanItsSizeIsRefused) {
  // The header promises 16 pixels but two elements hold only 4. The refusal must come before the
  // first of them is drawn, so the screen stays all 0.
  const std::string report = FatalReport([] { PutSprite(0, 0, SpriteImage{4, 4, 1, 1}, 0); });
  EXPECT_TRUE(HasCode(report, 9)) << report;
  EXPECT_EQ(Count(0), 64000);
}

// Off the screen, capture reads 0 and placement skips the pixel; nothing
// outside the frame buffer is touched.
TEST_F(SpriteTest, PixelsOffTheScreenAreSkipped) {
  Pattern();
  SpriteImage sprite;
  CaptureSprite(316, 198, 323, 201, sprite);
  EXPECT_EQ(Byte(sprite, 4), Pixel(316, 198));
  // Rows stay 8 bytes wide although only 4 columns are on the screen. Without a check on x, offset
  // 320 * 198 + 320 would read (0, 199), which is not 0.
  EXPECT_EQ(Byte(sprite, 4 + 4), 0);  // (320, 198)
  EXPECT_EQ(Byte(sprite, 4 + 8 * 2), 0);  // (316, 200)

  Fill(0);
  SpriteImage block;
  Fill(6);
  CaptureSprite(0, 0, 9, 9, block);
  Fill(0);
  const auto before = OutsideScreen();
  PutSprite(-5, -5, block, 0);
  PutSprite(315, 195, block, 1);
  EXPECT_EQ(OutsideScreen(), before);
  // Each placement leaves a 5 x 5 corner of the 10 x 10 block on the screen.
  EXPECT_EQ(Count(6), 25 + 25);
  EXPECT_EQ(Pixel(0, 0), 6);
  EXPECT_EQ(Pixel(319, 199), 6);
}

}  // namespace
}  // namespace qv::test
