// What the display shows, as RGB pixels, so that every host shows the same.
//
//  - 0x13: 320 x 200, each byte through the DAC (6-bit values scaled to 8 bits).
//  - 3:    720 x 400, 80 x 25 cells of 9 x 16 dots drawn with the 8 x 16
//          console font in the 16 text colours, with the cursor when asked.
//  - 0x12: 640 x 480, black (the program never draws in it).
#pragma once

#include <cstdint>
#include <vector>

namespace qv {

class Machine;

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // row-major, 0x00RRGGBB
};

// The text cursor blinks as a VGA's did: 16 frames of 70 Hz on, 16 off.
inline bool CursorBlinkOn(std::uint64_t ns) { return (ns / 228'571'429u) % 2 == 0; }

// Renders the current mode into `out`, reusing its storage.
void RenderDisplay(const Machine& pc, Picture& out, bool cursorVisible);

}  // namespace qv
