/*
 * Puts the emulated machine into a new video mode by updating the BIOS data area, display memory
 * and the DAC together.
 */
#include "video.h"

#include <algorithm>

#include "machine/bios_data.h"

namespace qv {

void Video::SetMode(Memory& memory, Dac& dac, std::uint8_t newMode) {
  mode = newMode;
  memory.At(bda::Linear(bda::kVideoMode)) = newMode;
  memory.SetWord(bda::Linear(bda::kScreenColumns), newMode == kTextMode ? kTextColumns : (newMode == kPlanarMode ? 80 : 40));
  // Graphics memory, 64 KiB from A000, is zeroed in every mode; the text cells are rewritten on
  // entry to text mode.
  auto* graphics = memory.bytes.data() + (std::uint32_t{kGraphicsSegment} << 4);
  std::fill(graphics, graphics + 0x10000, std::uint8_t{0});
  if (newMode == kTextMode) {
    for (int cell = 0; cell < kTextColumns * kTextRows; ++cell) {
      memory.At(TextCellAddress(0, 0) + 2 * cell) = ' ';
      memory.At(TextCellAddress(0, 0) + 2 * cell + 1) = kDefaultTextAttribute;
    }
  }
  dac.LoadDefaultPalette();
}

}  // namespace qv
