// What the display shows, as RGB pixels, so that every host shows the same:
//  - Graphics: 320 x 200, each palette index through the DAC (6-bit values
//    scaled to 8 bits);
//  - Text: 720 x 400, 80 x 25 cells of 9 x 16 dots drawn with the 8 x 16
//    console font in the 16 text colours, with the blinking cursor;
//  - Blank: 640 x 480, black.
#pragma once

#include <cstdint>
#include <vector>

namespace qv {

inline constexpr int kGraphicsWidth = 320;
inline constexpr int kGraphicsHeight = 200;
inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // row-major, 0x00RRGGBB
};

}  // namespace qv
