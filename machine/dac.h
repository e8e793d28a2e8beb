// The VGA DAC: 256 colour registers of three 6-bit components, reached
// through the read-index (0x3C7), write-index (0x3C8) and data (0x3C9) ports.
// As on the VGA, the two index ports set one and the same index: the last
// one written picks the entry, and a data transfer in either direction goes
// on from there. After the third component of an entry the index moves on
// by itself and wraps from 255 to 0. A written byte keeps its low 6 bits.
// Reading 0x3C7 gives the DAC state (3 after a read index was set, 0 after a
// write index); reading 0x3C8 gives the index.
#pragma once

#include <array>
#include <cstdint>

#include "machine/io_ports.h"

namespace qv {


struct Rgb6 {
  std::uint8_t r, g, b;  // 0..63 each
};

struct Dac {
  std::array<std::array<std::uint8_t, 3>, 256> entries{};
  std::uint8_t index = 0;
  std::uint8_t component = 0;  // 0 red, 1 green, 2 blue
  bool reading = false;        // the index was last set through the read-index port

  bool Handles(std::uint16_t port) const { return port >= kDacReadIndexPort && port <= kDacDataPort; }
  std::uint8_t In(std::uint16_t port);
  void Out(std::uint16_t port, std::uint8_t value);

  // The colours the VGA BIOS loads on a mode set.
  void LoadDefaultPalette();
};

// The VGA BIOS default 256-colour palette: the 16 text colours, 16 greys,
// three intensities x three saturations x 24 hues, and 8 blacks.
const std::array<Rgb6, 256>& DefaultVgaPalette();

// The 16 colours of the text modes, as 6-bit RGB.
const std::array<Rgb6, 16>& TextModeColours();

// A 6-bit DAC value as the 8-bit value a modern display gets.
constexpr std::uint8_t Expand6To8(std::uint8_t v) {
  return static_cast<std::uint8_t>(((v & 0x3F) << 2) | ((v & 0x3F) >> 4));
}

}  // namespace qv
