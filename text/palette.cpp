#include "text/palette.h"
namespace qv {
void ReadPalette(PaletteTable&, std::int16_t, std::int16_t) {}
void WritePalette(const PaletteTable&, std::int16_t, std::int16_t) {}
}
