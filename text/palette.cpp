/*
 * Moves runs of palette entries between a table and the VGA DAC through its I/O ports. Both
 * directions send the starting index once, then rely on the DAC stepping to the next entry after
 * three data accesses.
 */
#include "text/palette.h"

#include <string>

#include "machine/fatal_errors.h"
#include "machine/io_ports.h"
#include "machine/services.h"

namespace qv {
namespace {

// A run reaching past the table's 256 entries stops at the first entry
// that is not there, as an array-bounds error.
void CheckEntry(std::int32_t i, std::int32_t place) {
  if (i < 0 || i > 255) [[unlikely]]
    FatalError(9, place, "palette entry " + std::to_string(i) + " is outside 0 to 255");
}

}  // namespace

void ReadPalette(PaletteTable& table, std::int16_t first, std::int16_t last) {
  PortOut(kDacReadIndexPort, static_cast<std::uint8_t>(first));
  for (std::int32_t i = first; i <= last; ++i) {
    // Checked inside the loop, so a run of 250 to 300 transfers 250 to 255 before 256 raises the
    // error.
    CheckEntry(i, kPlaceReadPalette);
    PaletteEntry& entry = table[static_cast<std::size_t>(i)];
    // The data port gives red, green, blue in turn; dropping one read would shift the components
    // that follow.
    entry.red = PortIn(kDacDataPort);
    entry.green = PortIn(kDacDataPort);
    entry.blue = PortIn(kDacDataPort);
  }
}

void WritePalette(const PaletteTable& table, std::int16_t first, std::int16_t last) {
  PortOut(kDacWriteIndexPort, static_cast<std::uint8_t>(first));
  for (std::int32_t i = first; i <= last; ++i) {
    CheckEntry(i, kPlaceWritePalette);
    const PaletteEntry& entry = table[static_cast<std::size_t>(i)];
    // The cast keeps the low 8 bits, so 261 goes out as 5.
    PortOut(kDacDataPort, static_cast<std::uint8_t>(entry.red));
    PortOut(kDacDataPort, static_cast<std::uint8_t>(entry.green));
    PortOut(kDacDataPort, static_cast<std::uint8_t>(entry.blue));
  }
}

}  // namespace qv
