/*
 * Emulates the VGA card's palette registers: 256 entries of red, green and blue, 6 bits each,
 * reached one byte at a time through I/O ports. Writing an index port picks the entry, then three
 * accesses to the data port go through its components and on to the next entry. Reads and writes
 * share that one position. The default palette is computed once and copied in by
 * LoadDefaultPalette.
 */
#include "dac.h"

namespace qv {

namespace {

// The next component, and after blue the next entry.
void Advance(std::uint8_t& index, std::uint8_t& component) {
  if (++component == 3) {
    component = 0;
    // The index is 8 bits wide, so entry 255 is followed by entry 0.
    ++index;
  }
}

}  // namespace

std::uint8_t Dac::In(std::uint16_t port) {
  switch (port) {
    case kDacDataPort: {
      const std::uint8_t v = entries[index][component];
      Advance(index, component);
      return v;
    }
    case kDacReadIndexPort:
      return reading ? 3 : 0;  // the DAC state
    case kDacWriteIndexPort:
      return index;
    default:
      return 0xFF;
  }
}

void Dac::Out(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case kDacReadIndexPort:
    case kDacWriteIndexPort:
      index = value;
      // Choosing an index partway through an entry starts again at red; components already written
      // keep their new values.
      component = 0;
      reading = port == kDacReadIndexPort;
      break;
    case kDacDataPort:
      // Only the low 6 bits are kept, so 0xFF is stored as 63.
      entries[index][component] = value & 0x3F;
      Advance(index, component);
      break;
    default:
      break;
  }
}

void Dac::LoadDefaultPalette() {
  const auto& palette = DefaultVgaPalette();
  for (std::size_t i = 0; i < 256; ++i) entries[i] = {palette[i].r, palette[i].g, palette[i].b};
  index = 0;
  component = 0;
  reading = false;
}

const std::array<Rgb6, 16>& TextModeColours() {
  static const std::array<Rgb6, 16> colours = {{
      {0, 0, 0}, {0, 0, 42}, {0, 42, 0}, {0, 42, 42}, {42, 0, 0}, {42, 0, 42}, {42, 21, 0}, {42, 42, 42},
      {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63}, {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
  }};
  return colours;
}

const std::array<Rgb6, 256>& DefaultVgaPalette() {
  static const std::array<Rgb6, 256> palette = [] {
    std::array<Rgb6, 256> p{};
    for (int i = 0; i < 16; ++i) p[i] = TextModeColours()[i];
    constexpr std::uint8_t greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    for (int i = 0; i < 16; ++i) p[16 + i] = {greys[i], greys[i], greys[i]};
    // Each block runs 24 hues from blue through magenta, red, yellow, green
    // and cyan back towards blue, between a low and a high level.
    constexpr std::uint8_t levels[9][5] = {
        {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
    };
    // Step (0..4) of each component along the 24 hues.
    constexpr std::uint8_t red[24] = {0, 1, 2, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    constexpr std::uint8_t green[24] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 2, 1};
    constexpr std::uint8_t blue[24] = {4, 4, 4, 4, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 4, 4, 4};
    for (int block = 0; block < 9; ++block) {
      // Hue 0 is pure blue, 8 pure red and 16 pure green. In block 0, hue 4 has steps 4, 0, 4,
      // which makes entry 36 {63, 0, 63}. Nine blocks of 24 from entry 32 end at 247.
      for (int h = 0; h < 24; ++h) {
        const auto* l = levels[block];
        p[32 + block * 24 + h] = {l[red[h]], l[green[h]], l[blue[h]]};
      }
    }
    return p;  // 248..255 stay black
  }();
  return palette;
}

}  // namespace qv
