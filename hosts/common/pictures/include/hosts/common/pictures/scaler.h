// "Sharp bilinear" scaling of the display's picture to the window: each axis
// is first enlarged by the largest whole factor that fits, nearest-neighbour
// (every emulated pixel becomes a crisp block), then smoothly, bilinearly, to
// the size asked for, so that only the one-pixel seams between blocks are
// blended. At whole-number sizes the result is exactly nearest-neighbour.
//
// The two passes are folded into one: for every output column and row a
// table holds the two source pixels it lies between and the blend weight,
// which is zero everywhere but at the seams.
#pragma once

#include <cstdint>
#include <vector>

#include "hosts/common/pictures/picture_diff.h"
#include "machine/picture.h"

namespace qv {

// The largest 4:3 rectangle centred in an area of `width` x `height`: where
// every mode is shown, as a monitor of the time showed it.
Rect LetterboxRect(int width, int height);

// The whole-number factor of the first pass along one axis.
int PrescaleFactor(int source, int target);

class SharpScaler {
 public:
  // Scales `srcW` x `srcH` pictures to `dstW` x `dstH`.
  void Configure(int srcW, int srcH, int dstW, int dstH);
  bool ConfiguredFor(int srcW, int srcH, int dstW, int dstH) const {
    return srcW == srcW_ && srcH == srcH_ && dstW == static_cast<int>(cols_.size()) && dstH == static_cast<int>(rows_.size());
  }

  // The output pixels that depend on the source pixels in `source`.
  Rect OutputAffectedBy(const Rect& source) const;

  // Writes the output pixels in `region` (output coordinates) into `dst`,
  // whose row y starts at dst + y * dstPitch (in pixels) and column x at
  // its element x. Pixels are 0x00RRGGBB.
  void Scale(const std::uint32_t* src, std::uint32_t* dst, int dstPitch, const Rect& region);

 private:
  struct Tap {
    int a, b;        // the source pixels an output pixel lies between
    std::uint32_t w;  // weight of b, 0..256
  };
  static std::vector<Tap> AxisTaps(int source, int target);

  int srcW_ = 0, srcH_ = 0;
  std::vector<Tap> cols_, rows_;
  // Two source rows scaled horizontally, kept for the output rows that
  // follow within one Scale call.
  std::vector<std::uint32_t> line_[2];
  int lineRow_[2] = {-1, -1};
};

// The picture at a 4:3 size at least 1280 pixels wide, each axis a whole
// multiple or sharply scaled, as the window shows it (its screenshots).
void ScaleTo4By3(const Picture& in, Picture& out);

}  // namespace qv
