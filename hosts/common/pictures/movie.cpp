#include "hosts/common/pictures/movie.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

#include "machine/port.h"

namespace qv {
namespace {

constexpr std::uint64_t kCs = 10'000'000;  // a GIF delay unit, 1/100 s, in ns

// Hundredths of a second from the first frame to `offsetNs` after it,
// rounded: delays are differences of these, so rounding errors never add up.
std::uint64_t Centiseconds(std::uint64_t offsetNs) { return (offsetNs + kCs / 2) / kCs; }

// The 256-colour screen stretched to `out`'s size by repeating pixels.
void StretchIndices(const Machine& pc, IndexedPicture& out) {
  const auto indices = pc.GraphicsIndices();
  const auto dac = pc.Palette();
  out.palette.assign(dac.begin(), dac.end());
  for (int y = 0; y < out.height; ++y) {
    // The source row whose band holds the middle of output row y.
    const int sy = static_cast<int>((2 * static_cast<long long>(y) + 1) * kGraphicsHeight / (2LL * out.height));
    const std::uint8_t* src = &indices[static_cast<std::size_t>(sy) * kGraphicsWidth];
    std::uint8_t* dst = &out.pixels[static_cast<std::size_t>(y) * out.width];
    const int factor = out.width / kGraphicsWidth;
    for (int x = 0; x < kGraphicsWidth; ++x) std::fill_n(dst + x * factor, factor, src[x]);
  }
}

// How much each source pixel along one axis adds to each output pixel when
// `source` pixels are resampled to `target` by area.
struct Tap {
  int source;
  std::uint32_t weight;  // out of `source` (the output pixel's whole area)
};
std::vector<std::vector<Tap>> AreaTaps(int source, int target) {
  // Output pixel i covers source span [i * source, (i + 1) * source) / target;
  // in units of 1 / target of a source pixel that is [i * source, (i + 1) * source).
  std::vector<std::vector<Tap>> taps(static_cast<std::size_t>(target));
  for (int i = 0; i < target; ++i) {
    const long long begin = static_cast<long long>(i) * source, end = begin + source;
    for (long long s = begin / target; s * target < end; ++s) {
      const long long overlap = std::min(end, (s + 1) * target) - std::max(begin, s * target);
      if (overlap > 0) taps[static_cast<std::size_t>(i)].push_back({static_cast<int>(s), static_cast<std::uint32_t>(overlap)});
    }
  }
  return taps;
}

// The picture resampled by area to `out`'s size and quantised to its own
// colours (at most 16 taken) and two blends between each pair.
void QuantiseByArea(const Picture& in, IndexedPicture& out) {
  std::vector<std::uint32_t> base;
  for (const std::uint32_t c : in.pixels) {
    if (std::find(base.begin(), base.end(), c) == base.end()) base.push_back(c);
    if (base.size() == 16) break;
  }
  out.palette = base;
  const auto channel = [](std::uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
  for (std::size_t a = 0; a < base.size(); ++a)
    for (std::size_t b = a + 1; b < base.size(); ++b)
      for (const int third : {1, 2}) {
        std::uint32_t blend = 0;
        for (const int shift : {16, 8, 0})
          blend |= static_cast<std::uint32_t>((channel(base[a], shift) * (3 - third) + channel(base[b], shift) * third + 1) / 3) << shift;
        out.palette.push_back(blend);
      }

  const auto cols = AreaTaps(in.width, out.width), rows = AreaTaps(in.height, out.height);
  const std::uint64_t area = static_cast<std::uint64_t>(in.width) * in.height;
  std::unordered_map<std::uint32_t, std::uint8_t> nearest;
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      std::uint64_t sum[3] = {};
      for (const Tap& r : rows[static_cast<std::size_t>(y)]) {
        const std::uint32_t* line = &in.pixels[static_cast<std::size_t>(r.source) * in.width];
        for (const Tap& c : cols[static_cast<std::size_t>(x)]) {
          const std::uint32_t p = line[c.source];
          const std::uint64_t w = static_cast<std::uint64_t>(r.weight) * c.weight;
          sum[0] += w * ((p >> 16) & 0xFF);
          sum[1] += w * ((p >> 8) & 0xFF);
          sum[2] += w * (p & 0xFF);
        }
      }
      const std::uint32_t colour = static_cast<std::uint32_t>((sum[0] + area / 2) / area) << 16 |
                                   static_cast<std::uint32_t>((sum[1] + area / 2) / area) << 8 |
                                   static_cast<std::uint32_t>((sum[2] + area / 2) / area);
      auto [it, fresh] = nearest.try_emplace(colour, 0);
      if (fresh) {
        long best = -1;
        for (std::size_t i = 0; i < out.palette.size(); ++i) {
          long d = 0;
          for (const int shift : {16, 8, 0}) {
            const long e = channel(colour, shift) - channel(out.palette[i], shift);
            d += e * e;
          }
          if (best < 0 || d < best) best = d, it->second = static_cast<std::uint8_t>(i);
        }
      }
      out.pixels[static_cast<std::size_t>(y) * out.width + x] = it->second;
    }
  }
}

}  // namespace

bool Movie::Available() { return true; }

Movie::Movie(std::string path, int scale, std::uint64_t fromNs) : path_(std::move(path)), scale_(scale), fromNs_(fromNs) {}

bool Movie::Open(std::string& error) { return gif_.Open(path_, 320 * scale_, 240 * scale_, error); }

void Movie::Capture(const Machine& pc, IndexedPicture& out) {
  out.width = 320 * scale_;
  out.height = 240 * scale_;
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  if (pc.Mode() == DisplayMode::Graphics) {
    StretchIndices(pc, out);
  } else {
    pc.RenderPicture(rgb_);
    QuantiseByArea(rgb_, out);
  }
}

bool Movie::Emit(std::uint64_t untilNs) {
  const std::uint64_t delay = Centiseconds(untilNs - firstNs_) - Centiseconds(*pendingAt_ - firstNs_);
  if (!gif_.Add(pending_, delay, error_)) return false;
  ++frames_;
  return true;
}

bool Movie::Sync(const Machine& pc) {
  if (!error_.empty()) return false;
  const std::uint64_t now = pc.Now();
  if (now < fromNs_) return true;
  const bool cursor = pc.CursorShown();
  // The first frame is whatever the display shows when the movie starts.
  if (pendingAt_ && !policy_.Due(now, pc.DisplayVersion(), pc.DisplayChangedAt(), cursor)) return true;
  if (pendingAt_) {
    if (!Emit(now)) return false;
  } else {
    firstNs_ = now;
  }
  Capture(pc, pending_);
  pendingAt_ = now;
  policy_.Presented(now, pc.DisplayVersion(), cursor);
  return true;
}

std::uint64_t Movie::NextLookNs(const Machine& pc) const {
  if (!pendingAt_) return fromNs_;
  if (policy_.Pending(pc.DisplayVersion(), pc.CursorShown())) return pc.Now();
  return pc.IdleUntil();
}

bool Movie::Finish(std::uint64_t endNs, std::string& error) {
  if (error_.empty() && !pendingAt_) error_ = "the run ended at " + std::to_string(endNs / 1'000'000) + " ms, before the movie's start";
  // A frame taken as the run ended was never on screen.
  if (error_.empty() && (*pendingAt_ < endNs || frames_ == 0)) Emit(std::max(endNs, *pendingAt_));
  endNs_ = std::max(endNs, firstNs_);
  // A movie that failed is given up whole: any file at its path stays.
  if (error_.empty()) {
    std::string closing;
    if (!gif_.Close(closing)) error_ = closing;
  } else {
    gif_.Abandon();
  }
  error = error_;
  return error_.empty();
}

}  // namespace qv
