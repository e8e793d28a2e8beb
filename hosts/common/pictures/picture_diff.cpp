/*
 * Finds the bounding rectangle of the pixels that differ between a new picture and the copy of
 * what was last shown, and brings that copy up to date in the same pass.
 */
#include "hosts/common/pictures/picture_diff.h"

#include <cstring>

namespace qv {

Rect ChangedArea(const Picture& picture, Picture& shown) {
  // Pictures of different sizes cannot be compared row by row, so the whole new one counts as
  // changed.
  if (picture.width != shown.width || picture.height != shown.height) {
    shown = picture;
    return {0, 0, picture.width, picture.height};
  }
  const int w = picture.width;
  const auto row = [&](const Picture& p, int y) { return &p.pixels[static_cast<std::size_t>(y) * w]; };
  const std::size_t rowBytes = static_cast<std::size_t>(w) * sizeof(std::uint32_t);
  int top = 0, bottom = picture.height - 1;
  while (top <= bottom && std::memcmp(row(picture, top), row(shown, top), rowBytes) == 0) ++top;
  // Row top is now known to differ, which is what stops the upward scan below without a bounds
  // check.
  if (top > bottom) return {};
  while (std::memcmp(row(picture, bottom), row(shown, bottom), rowBytes) == 0) --bottom;
  int left = w, right = -1;
  // Each row is searched only outside the columns found so far. Changes at (5, 2) and (3, 7) give
  // {3, 2, 3, 6}.
  for (int y = top; y <= bottom; ++y) {
    const std::uint32_t* a = row(picture, y);
    const std::uint32_t* b = row(shown, y);
    for (int x = 0; x < left; ++x)
      if (a[x] != b[x]) {
        left = x;
        break;
      }
    for (int x = w - 1; x > right; --x)
      if (a[x] != b[x]) {
        right = x;
        break;
      }
    // Rows outside top to bottom are already equal, so copying these makes the two pictures
    // identical.
    std::memcpy(&shown.pixels[static_cast<std::size_t>(y) * w], a, rowBytes);
  }
  return {left, top, right - left + 1, bottom - top + 1};
}

}  // namespace qv
