// The VGA's video modes as the BIOS sets them (INT 10h, AH=0).
#pragma once

#include <cstdint>

#include "dac.h"
#include "memory.h"

namespace qv {

inline constexpr std::uint8_t kTextMode = 0x03;        // 80 x 25 colour text at B800
inline constexpr std::uint8_t kPlanarMode = 0x12;      // 640 x 480, 16 colours (shown black here)
inline constexpr std::uint8_t kGraphicsMode = 0x13;    // 320 x 200, 256 colours at A000

inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;
inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;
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
