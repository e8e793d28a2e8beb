// The VGA's video modes as the BIOS sets them (INT 10h, AH=0).
#pragma once

#include <cstdint>

#include "dac.h"
#include "machine/picture.h"
#include "machine/video_modes.h"
#include "memory.h"

namespace qv {

inline constexpr std::uint8_t kDefaultTextAttribute = 0x07;

struct Video {
  std::uint8_t mode = kTextMode;

  static bool IsSupported(int mode) { return mode == kTextMode || mode == kPlanarMode || mode == kGraphicsMode; }

  // Switches mode: clears the mode's display memory and loads the default
  // palette. The caller has checked IsSupported.
  void SetMode(Memory& memory, Dac& dac, std::uint8_t newMode);
};

// Linear address of text cell (row, column), both from 0; the attribute byte follows.
constexpr std::uint32_t TextCellAddress(int row, int column) {
  return (std::uint32_t{kTextSegment} << 4) + static_cast<std::uint32_t>((row * kTextColumns + column) * 2);
}

}  // namespace qv
