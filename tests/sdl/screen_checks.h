// What the window shows, checked at known spots of the 320 x 200 (or text)
// picture inside the window's 4:3 rectangle. Shared by the window test and
// the installed package's test.
#pragma once

#include <cstdlib>
#include <utility>

#include "hosts/common/pictures/scaler.h"
#include "support/x_session.h"

namespace qv::test {

// Colours of the VGA's default palette as the window shows them.
inline constexpr Rgb kBlack{0, 0, 0}, kBlue{0, 0, 170}, kGreen{0, 170, 0}, kRed{170, 0, 0}, kMagenta{170, 0, 170},
    kLightGrey{170, 170, 170}, kLightRed{255, 85, 85}, kYellow{255, 255, 85};

inline bool Near(Rgb a, Rgb b, int tolerance = 48) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}
inline bool IsGrey(Rgb c) { return c.r > 40 && std::abs(c.r - c.g) < 20 && std::abs(c.g - c.b) < 20; }

// The middle of pixel (x, y) of a `w` x `h` mode as the window shows it: in
// the largest centred 4:3 rectangle, whatever the window's size.
inline std::pair<int, int> WindowSpot(const Shot& s, int x, int y, int w, int h) {
  const Rect r = LetterboxRect(s.width, s.height);
  return {r.x + (2 * x + 1) * r.w / (2 * w), r.y + (2 * y + 1) * r.h / (2 * h)};
}
inline Rgb Pixel(const Shot& s, int x, int y, int w = 320, int h = 200) {
  const auto [wx, wy] = WindowSpot(s, x, y, w, h);
  return s.At(wx, wy);
}
// True when some pixel of the mode's rectangle (x0, y0)-(x1, y1) shows `colour`.
inline bool AnyIn(const Shot& s, int x0, int y0, int x1, int y1, Rgb colour, int w = 320, int h = 200) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (Near(Pixel(s, x, y, w, h), colour, 30)) return true;
  return false;
}

// The start-up screen: the yellow title, the blue circle question and the
// shaded disc centred at (100, 100), lighter at its centre than near its top.
inline bool ShowsTitleDiscAndQuestion(const Shot& s) {
  return AnyIn(s, 112, 0, 215, 7, kYellow) && AnyIn(s, 0, 25, 319, 32, kBlue) && IsGrey(Pixel(s, 100, 100)) &&
         IsGrey(Pixel(s, 100, 90)) && Pixel(s, 100, 100).r > Pixel(s, 100, 92).r + 40;
}

}  // namespace qv::test
