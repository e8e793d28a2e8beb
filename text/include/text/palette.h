#pragma once

#include <array>
#include <cstdint>

namespace qv {

struct PaletteEntry {
  std::int16_t red = 0;
  std::int16_t green = 0;
  std::int16_t blue = 0;
};
using PaletteTable = std::array<PaletteEntry, 256>;

// Copies DAC entries first..last into / out of the table (an empty run when
// last < first; the index port is written all the same).
void ReadPalette(PaletteTable& table, std::int16_t first, std::int16_t last);
void WritePalette(const PaletteTable& table, std::int16_t first, std::int16_t last);

}  // namespace qv
