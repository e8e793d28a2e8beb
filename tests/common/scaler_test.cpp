/*
 * Checks how a picture is fitted into a window and enlarged. Small pictures go through a scaler
 * that must be configured with both sizes before it scales, and the output is compared with plain
 * pixel copies, with bounds on blending, or with a second full scaling. The last test keeps one
 * scaler and one output buffer across calls, so partial updates have to build on what the first
 * full pass left.
 */
#include "hosts/common/pictures/scaler.h"

#include <gtest/gtest.h>

#include <random>

namespace qv::sdl {
namespace {

TEST(Scaler, LetterboxIsTheLargestCentred4By3Rectangle) {
  const struct {
    int w, h;
    Rect expected;
  } kCases[] = {
      {640, 480, {0, 0, 640, 480}},      {1920, 1080, {240, 0, 1440, 1080}}, {1000, 1000, {0, 125, 1000, 750}},
      {1024, 768, {0, 0, 1024, 768}},    {321, 240, {0, 0, 320, 240}},      {0, 480, {}},
  };
  // At 1000 x 1000 the height is 1000 * 3 / 4 = 750, leaving 125 above. At 321 x 240 the one spare
  // column halves to an offset of 0.
  for (const auto& c : kCases) EXPECT_EQ(LetterboxRect(c.w, c.h), c.expected) << c.w << "x" << c.h;
}

std::vector<std::uint32_t> RandomPicture(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint32_t> p(static_cast<std::size_t>(w) * h);
  for (auto& v : p) v = rng() & 0xFFFFFF;
  return p;
}

std::vector<std::uint32_t> ScaleWhole(const std::vector<std::uint32_t>& src, int sw, int sh, int dw, int dh) {
  SharpScaler scaler;
  scaler.Configure(sw, sh, dw, dh);
  // The filler has a nonzero top byte, which no source picture here has, so a pixel left unwritten
  // shows up.
  std::vector<std::uint32_t> out(static_cast<std::size_t>(dw) * dh, 0xDEADBEEF);
  scaler.Scale(src.data(), out.data(), dw, {0, 0, dw, dh});
  return out;
}

TEST(Scaler, WholeMultiplesAreExactlyNearestNeighbour) {
  // 320 x 200 at 3 x 3 (960 x 600): a whole factor on both axes copies
  // every source pixel into a 3 x 3 block, with nothing blended anywhere.
  const auto src = RandomPicture(320, 200, 1);
  const auto exact = ScaleWhole(src, 320, 200, 960, 600);
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 960; ++x) ASSERT_EQ(exact[y * 960 + x], src[(y / 3) * 320 + x / 3]) << x << "," << y;
}

TEST(Scaler, OnlyTheSeamsAreBlendedAndThenBetweenNeighbours) {
  const struct {
    int sw, sh, dw, dh;
  } kCases[] = {{320, 200, 640, 480}, {720, 400, 1024, 768}, {320, 200, 1440, 1080}, {640, 480, 500, 375}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh);
    // Columns alternating green and magenta: an output pixel is one of the
    // two or a mix of them, and mixes appear only where two enlarged
    // columns meet.
    std::vector<std::uint32_t> src(static_cast<std::size_t>(c.sw) * c.sh);
    for (int y = 0; y < c.sh; ++y)
      for (int x = 0; x < c.sw; ++x) src[y * c.sw + x] = (x % 2) ? 0xFF00FF : 0x00FF00;
    const auto out = ScaleWhole(src, c.sw, c.sh, c.dw, c.dh);
    int blended = 0;
    for (int x = 0; x < c.dw; ++x) {
      const int r = static_cast<int>(out[x] >> 16), g = static_cast<int>((out[x] >> 8) & 0xFF), b = static_cast<int>(out[x] & 0xFF);
      ASSERT_EQ(r, b) << "column " << x;
      // Green has r + g = 0 + 255 and magenta 255 + 0, so any mix keeps the sum, give or take
      // rounding.
      ASSERT_NEAR(r + g, 255, 1) << "column " << x << " is not a mix of its neighbours";
      blended += out[x] != 0xFF00FF && out[x] != 0x00FF00;
    }
    // For 320 to 1440 the whole factor is 4, so enlarged is 1280, perSeam rounds 1440 / 1280 up to
    // 2, and at most 319 * 2 columns may be mixed.
    const int enlarged = c.sw * std::max(1, c.dw / c.sw);
    const int perSeam = (c.dw + enlarged - 1) / enlarged;
    EXPECT_LE(blended, (c.sw - 1) * perSeam);
    if (c.dw >= 2 * c.sw) {
      EXPECT_GT(c.dw - blended, c.dw / 2) << "mostly crisp once enlarged by a whole factor";
    }
  }
}

TEST(Scaler, RescalingWhatChangedEqualsRescalingEverything) {
  const int sw = 320, sh = 200, dw = 1000, dh = 750;
  auto before = RandomPicture(sw, sh, 2);
  auto after = before;
  const Rect changes[] = {{149, 91, 21, 17}, {0, 8, 320, 9}, {319, 199, 1, 1}, {0, 0, 1, 1}};
  for (const Rect& r : changes)
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x) after[y * sw + x] ^= 0x808080;

  SharpScaler scaler;
  scaler.Configure(sw, sh, dw, dh);
  std::vector<std::uint32_t> out(static_cast<std::size_t>(dw) * dh);
  scaler.Scale(before.data(), out.data(), dw, {0, 0, dw, dh});
  // Pixels outside the affected rectangles keep their old values, so a rectangle that missed a
  // blended neighbour would fail the comparison below.
  for (const Rect& r : changes) scaler.Scale(after.data(), out.data(), dw, scaler.OutputAffectedBy(r));
  EXPECT_EQ(out, ScaleWhole(after, sw, sh, dw, dh));
  EXPECT_TRUE(scaler.OutputAffectedBy({}).empty());
}

}  // namespace
}  // namespace qv::sdl
