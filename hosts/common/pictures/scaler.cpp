/*
 * Computes, for each output column and row, which source pixels it samples, and applies those
 * tables to a region of the picture. Configure must run before Scale or OutputAffectedBy, since
 * both read its tables. A caller can map a changed source rectangle to output with
 * OutputAffectedBy and pass the result to Scale. Scale works top to bottom, keeping two
 * horizontally scaled rows to blend vertically.
 */
#include "hosts/common/pictures/scaler.h"

#include <algorithm>
#include <cstring>

namespace qv {
namespace {

// Weights sum to 256, so a lane peaks at 255 * 256 = 65280 and cannot carry into the next.
// Blending 0 with 255 at w = 64 gives 63.
inline std::uint32_t Blend(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
  if (w == 0) return a;
  const std::uint32_t v = 256 - w;
  // Red and blue in one multiply, green in another; each lane stays below 2^16.
  const std::uint32_t rb = (((a & 0xFF00FF) * v + (b & 0xFF00FF) * w) >> 8) & 0xFF00FF;
  const std::uint32_t g = (((a & 0x00FF00) * v + (b & 0x00FF00) * w) >> 8) & 0x00FF00;
  return rb | g;
}

}  // namespace

Rect LetterboxRect(int width, int height) {
  if (width <= 0 || height <= 0) return {};
  Rect r;
  // Cross-multiplied in 64 bits to avoid overflow and rounding. For 1920 x 1080, 5760 >= 4320, so
  // height limits: 1440 x 1080 at x = 240.
  if (static_cast<long long>(width) * 3 >= static_cast<long long>(height) * 4) {
    r.h = height;
    r.w = static_cast<int>(static_cast<long long>(height) * 4 / 3);
  } else {
    r.w = width;
    r.h = static_cast<int>(static_cast<long long>(width) * 3 / 4);
  }
  r.x = (width - r.w) / 2;
  r.y = (height - r.h) / 2;
  return r;
}

// From 320 to 1000 this is 3. It stays 1 when shrinking.
int PrescaleFactor(int source, int target) { return std::max(1, target / std::max(1, source)); }

std::vector<SharpScaler::Tap> SharpScaler::AxisTaps(int source, int target) {
  std::vector<Tap> taps(static_cast<std::size_t>(std::max(0, target)));
  const long long k = PrescaleFactor(source, target);
  const long long n = source * k;  // size after the whole-number pass
  // Output pixel i samples the enlarged picture at u = (i + 1/2) n / target - 1/2,
  // kept as the fraction num / den to stay exact.
  const long long den = 2LL * target;
  // From 2 pixels to 5, k = 2, n = 4 and den = 10. Output 2 has num = 15, so it lies halfway
  // between enlarged pixels 1 and 2, which belong to source pixels 0 and 1: weight 128. The other
  // four fall inside one block and copy it.
  for (int i = 0; i < target; ++i) {
    const long long num = (2LL * i + 1) * n - target;
    long long i0, frac;
    if (num < 0) {
      i0 = 0, frac = 0;
    } else {
      i0 = num / den, frac = num % den;
    }
    const long long i1 = std::min(i0 + 1, n - 1);
    i0 = std::min(i0, n - 1);
    Tap t{static_cast<int>(i0 / k), static_cast<int>(i1 / k), 0};
    if (t.a != t.b) t.w = static_cast<std::uint32_t>((frac * 256 + den / 2) / den);
    // A weight rounded up to 256 is wholly the second pixel, so it becomes a plain copy of that
    // one.
    if (t.w == 256) t = {t.b, t.b, 0};
    // Dropping the unused neighbour keeps OutputAffectedBy from reporting output that does not
    // depend on it.
    if (t.w == 0) t.b = t.a;
    taps[static_cast<std::size_t>(i)] = t;
  }
  return taps;
}

void SharpScaler::Configure(int srcW, int srcH, int dstW, int dstH) {
  srcW_ = srcW;
  srcH_ = srcH;
  cols_ = AxisTaps(srcW, dstW);
  rows_ = AxisTaps(srcH, dstH);
  for (auto& line : line_) line.assign(cols_.size(), 0);
  lineRow_[0] = lineRow_[1] = -1;
}

Rect SharpScaler::OutputAffectedBy(const Rect& source) const {
  // Taps never step backwards along an axis, so the matching outputs form one run. None may match
  // when shrinking, where some source pixels are skipped.
  const auto span = [](const std::vector<Tap>& taps, int first, int last, int& from, int& to) {
    from = -1, to = -1;
    for (int i = 0; i < static_cast<int>(taps.size()); ++i) {
      const Tap& t = taps[static_cast<std::size_t>(i)];
      if (t.b >= first && t.a <= last) {
        if (from < 0) from = i;
        to = i;
      }
    }
  };
  if (source.empty()) return {};
  int x0, x1, y0, y1;
  span(cols_, source.x, source.x + source.w - 1, x0, x1);
  span(rows_, source.y, source.y + source.h - 1, y0, y1);
  if (x0 < 0 || y0 < 0) return {};
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

void SharpScaler::Scale(const std::uint32_t* src, std::uint32_t* dst, int dstPitch, const Rect& region) {
  if (region.empty()) return;
  lineRow_[0] = lineRow_[1] = -1;  // the source may have changed since the last call
  // The horizontal pass of source row `row`, from a cache of the last two.
  const auto line = [&](int row) -> const std::uint32_t* {
    for (int s = 0; s < 2; ++s)
      if (lineRow_[s] == row) return line_[s].data();
    // Rows are asked for in ascending order and t.b is t.a + 1 when blending, so dropping the
    // lower number never overwrites the line that a still points to.
    const int s = lineRow_[0] < lineRow_[1] ? 0 : 1;  // the older row goes
    const std::uint32_t* in = src + static_cast<std::size_t>(row) * srcW_;
    std::uint32_t* out = line_[s].data();
    // Only the region's columns are filled, so a cached line is valid for this call's region
    // alone.
    for (int x = region.x; x < region.x + region.w; ++x) {
      const Tap& t = cols_[static_cast<std::size_t>(x)];
      out[x] = Blend(in[t.a], in[t.b], t.w);
    }
    lineRow_[s] = row;
    return out;
  };
  for (int y = region.y; y < region.y + region.h; ++y) {
    const Tap& t = rows_[static_cast<std::size_t>(y)];
    std::uint32_t* out = dst + static_cast<std::size_t>(y) * dstPitch;
    const std::uint32_t* a = line(t.a);
    if (t.w == 0) {
      std::memcpy(out + region.x, a + region.x, static_cast<std::size_t>(region.w) * sizeof(std::uint32_t));
      continue;
    }
    const std::uint32_t* b = line(t.b);
    for (int x = region.x; x < region.x + region.w; ++x) out[x] = Blend(a[x], b[x], t.w);
  }
}

void ScaleTo4By3(const Picture& in, Picture& out) {
  constexpr int kMinWidth = 1280;
  // The smallest multiple of the input width that reaches 1280: 720 becomes 1440, and the height
  // 1080. The input width must not be zero.
  const int w = in.width * ((kMinWidth + in.width - 1) / in.width);
  const int h = w * 3 / 4;
  out.width = w;
  out.height = h;
  out.pixels.assign(static_cast<std::size_t>(w) * h, 0);
  SharpScaler scaler;
  scaler.Configure(in.width, in.height, w, h);
  scaler.Scale(in.pixels.data(), out.pixels.data(), w, {0, 0, w, h});
}

}  // namespace qv
