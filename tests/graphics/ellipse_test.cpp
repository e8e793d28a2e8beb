#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cmath>
#include <utility>

#include "graphics/draw_ellipse.h"
#include "screen_fixture.h"

namespace qv::test {
namespace {

class EllipseTest : public ScreenTest {
 protected:
  ~EllipseTest() override { AspectRatio = 1.0f; }

  // Draws with the rectangle outputs primed with junk, so that a result left
  // unwritten shows.
  void Draw(std::int16_t cx, std::int16_t cy, std::int16_t radius, std::int16_t colour, std::int16_t shade) {
    minX = minY = maxX = maxY = 12345;
    DrawEllipse(cx, cy, radius, minX, minY, maxX, maxY, colour, shade);
  }

  std::int16_t minX = 0, minY = 0, maxX = 0, maxY = 0;
};

struct RatioCase {
  float ratio;
  int pixels;
  int x1, y1, x2, y2;
};
void PrintTo(const RatioCase& c, std::ostream* os) { *os << "AspectRatio " << c.ratio; }

class EllipseShapeTest : public EllipseTest, public ::testing::WithParamInterface<RatioCase> {};

// The filled disc: its pixel count, its reported rectangle (which is also the
// bounding box of what was set), and no gap inside any row.
TEST_P(EllipseShapeTest, FillsTheDiscWithoutGaps) {
  const RatioCase& c = GetParam();
  AspectRatio = c.ratio;
  Fill(0);
  Draw(100, 100, 10, 18, 16);

  EXPECT_EQ(64000 - Count(0), c.pixels);
  EXPECT_EQ(minX, c.x1);
  EXPECT_EQ(minY, c.y1);
  EXPECT_EQ(maxX, c.x2);
  EXPECT_EQ(maxY, c.y2);
  int top = 200, bottom = -1, left = 320, right = -1;
  for (int y = 0; y < 200; ++y) {
    int first = -1, last = -1;
    for (int x = 0; x < 320; ++x)
      if (Pixel(x, y) != 0) {
        if (first < 0) first = x;
        last = x;
      }
    if (first < 0) continue;
    top = std::min(top, y), bottom = y, left = std::min(left, first), right = std::max(right, last);
    for (int x = first; x <= last; ++x) EXPECT_NE(Pixel(x, y), 0) << "gap at (" << x << ", " << y << ")";
  }
  EXPECT_EQ(left, c.x1);
  EXPECT_EQ(top, c.y1);
  EXPECT_EQ(right, c.x2);
  EXPECT_EQ(bottom, c.y2);
}

INSTANTIATE_TEST_SUITE_P(Ratios, EllipseShapeTest,
                         ::testing::Values(RatioCase{1.0f, 357, 90, 90, 110, 110},
                                           RatioCase{0.8333333f, 293, 90, 92, 110, 108}));

// Ring n from the outside has Colour + min(n, ShadeSteps), or Colour when
// ShadeSteps is 0 or negative. Ring n's top point is (100, 90 + n), and no
// inner ring reaches it.
TEST_F(EllipseTest, ShadingRisesOneStepPerRingUpToTheLimit) {
  for (const int shade : {16, 3, 1, 0, -1}) {
    SCOPED_TRACE(shade);
    Fill(0);
    Draw(100, 100, 10, 18, static_cast<std::int16_t>(shade));
    for (int n = 0; n <= 10; ++n) EXPECT_EQ(Pixel(100, 90 + n), 18 + std::clamp(n, 0, std::max(shade, 0))) << "ring " << n;
  }
}

// The numbers behind every point: pi and the degree factor are held in
// single precision, the rest is worked in extended precision, and a point
// exactly halfway goes to the even neighbour.
TEST_F(EllipseTest, PointsFollowTheSinglePrecisionConstantsAndExtendedWork) {
  // Ring 9's top lies at 100 - 9 x 0.8333333 = 92.50000018, so on row 93,
  // and (100, 92) keeps ring 10's colour. Worked in single precision the
  // product would round to 7.5, and row 92.5 would go to 92.
  AspectRatio = 0.8333333f;
  Draw(100, 100, 10, 18, 16);
  EXPECT_EQ(Pixel(100, 92), 18);
  EXPECT_EQ(Pixel(100, 108), 18);

  // With the degree factor held as 0.017453292, radius 11 sets 425 pixels;
  // the exact pi / 180 would also reach (106, 90) and three more.
  AspectRatio = 1.0f;
  Fill(0);
  Draw(100, 100, 11, 18, 0);
  EXPECT_EQ(Count(18), 425);
  EXPECT_EQ(Pixel(106, 90), 0);

  // 100 - 3 x 0.5 = 98.5 goes to row 98, 100 - 0.5 = 99.5 to row 100.
  AspectRatio = 0.5f;
  Fill(0);
  Draw(100, 100, 3, 18, 16);
  EXPECT_EQ(minY, 98);
  EXPECT_EQ(Pixel(100, 98), 18);
  EXPECT_EQ(Pixel(100, 100), 21);
}

// Every ring plots 361 points, theta = 360 included, each a display write.
TEST_F(EllipseTest, EveryRingCostsThreeHundredSixtyOneWrites) {
  const auto start = pc().Now();
  Draw(100, 100, 10, 18, 16);
  const std::uint64_t elapsed = pc().Now() - start;
  EXPECT_EQ(elapsed, 11 * 361 * DisplayByteCost());
}

TEST_F(EllipseTest, ColourZeroWithoutShadingBlanksExactlyWhatWasDrawn) {
  Fill(5);
  Draw(100, 100, 10, 18, 16);
  std::vector<std::uint8_t> drawn = Screen();
  Draw(100, 100, 10, 0, -1);
  for (auto& p : drawn)
    if (p != 5) p = 0;
  EXPECT_EQ(Screen(), drawn);
  EXPECT_EQ(Count(0), 357);
}

TEST_F(EllipseTest, RadiusZeroIsTheCentrePixel) {
  Draw(37, 45, 0, 9, 4);
  EXPECT_EQ(Count(9), 1);
  EXPECT_EQ(Pixel(37, 45), 9);
  EXPECT_EQ(minX, 37);
  EXPECT_EQ(maxX, 37);
  EXPECT_EQ(minY, 45);
  EXPECT_EQ(maxY, 45);
}

// A colour outside 0..255 stops the program at the first pixel to be drawn
// in it: shading from 255 draws the outer ring and nothing after it.
TEST_F(EllipseTest, ColourOutOfRangeStopsWithErrorSixAtTheFirstSuchPixel) {
  const std::string report = FatalReport([&] { Draw(100, 100, 10, 255, 1); });
  EXPECT_TRUE(HasCode(report, 6)) << report;
  EXPECT_NE(report.find("256"), std::string::npos) << report;
  EXPECT_EQ(Pixel(100, 90), 255);   // the outer ring
  EXPECT_EQ(Pixel(100, 91), 0);     // the second ring's first point
  EXPECT_EQ(Pixel(100, 100), 0);    // the centre
  EXPECT_EQ(Count(0) + Count(255), 64000);

  for (const std::int16_t colour : {256, -1}) {
    Fill(0);
    EXPECT_TRUE(HasCode(FatalReport([&] { Draw(100, 100, 10, colour, 0); }), 6));
    EXPECT_EQ(Count(0), 64000) << "colour " << colour;
  }
}

TEST_F(EllipseTest, PointsOffTheScreenAreSkipped) {
  const auto before = OutsideScreen();
  Draw(0, 0, 10, 7, 0);
  Draw(319, 199, 10, 7, 0);
  EXPECT_EQ(OutsideScreen(), before);
  EXPECT_EQ(Pixel(0, 0), 7);
  EXPECT_EQ(Pixel(319, 199), 7);
  EXPECT_EQ(minX, 309);
  EXPECT_EQ(maxX, 329);  // the rectangle still covers the whole ellipse
}

// The ellipse is worked in long double, which is 80 bits on x86 Linux, 64
// bits with Microsoft's compilers and in WebAssembly, 128 bits elsewhere.
// The discs the program draws (centre 100,100, radius 10, at both aspect
// ratios) never put a coordinate within 1e-9 of a half, so every width
// rounds them alike; evaluated in plain double they round the same too.
TEST(EllipsePrecision, TheProgramsDiscsRoundAlikeAtEveryLongDoubleWidth) {
  const float pi = static_cast<float>(4.0L * std::atan(1.0L));
  const float k = static_cast<float>(static_cast<long double>(pi) / 180.0L);
  const float corrected = static_cast<float>((4.0L / 3.0L) * (200.0L / 320.0L));
  long double smallestMargin = 1;
  for (const float ratio : {1.0f, corrected}) {
    for (int r = 10; r >= 0; --r) {
      for (int theta = 0; theta <= 360; ++theta) {
        const long double angle = static_cast<long double>(k) * theta;
        const long double x = 100 + r * std::sin(angle);
        const long double y = 100 - r * std::cos(angle) * static_cast<long double>(ratio);
        const double angle64 = static_cast<double>(k) * theta;
        const double x64 = 100 + r * std::sin(angle64);
        const double y64 = 100 - r * std::cos(angle64) * static_cast<double>(ratio);
        for (const auto& [wide, narrow] : {std::pair{x, x64}, std::pair{y, y64}}) {
          smallestMargin = std::min(smallestMargin, std::fabs(wide - std::floor(wide) - 0.5L));
          ASSERT_EQ(std::nearbyint(wide), std::nearbyint(static_cast<long double>(narrow)))
              << "ratio " << ratio << ", ring " << r << ", angle " << theta;
        }
      }
    }
  }
  EXPECT_GT(smallestMargin, 1e-9L);
}

}  // namespace
}  // namespace qv::test
